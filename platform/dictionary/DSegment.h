#pragma once
// DSegment: one segment of a key: GetSize() bytes from byte GetPosition() of the record.
// The position need not be the start of a variable (a segment may cover part of a variable,
// lie over a skipped variable, or between variables): readers decide what it means. A
// segment always lies inside its table's record. See DDicoBase for lifetime and
// thread-safety.

#include "platform/win32/Win32Types.h"
#include "platform/dictionary/DDicoBase.h"

class DKey;

class VORMAKDICO_API DSegment : public DDicoBase {
 public:
  ~DSegment() override;

  static constexpr WORD kDescending = 0x40;
  static constexpr WORD kCaseInsensitive = 0x400;

  // Segment flags: kDescending, kCaseInsensitive; other bits are kept as the file gives
  // them and mean nothing to this library.
  WORD m_wFlags;

  // First byte in the record.
  virtual unsigned long GetPosition() const;
  // Bytes.
  unsigned long GetSize() const;
  DKey* GetKey() const;

 protected:
  DSegment(unsigned long identifier, DKey* key, unsigned long position, unsigned long size, WORD flags);

 private:
  friend class DicoAssembler;

  DKey* m_pKey;
  unsigned long m_position;
  unsigned long m_size;
};
