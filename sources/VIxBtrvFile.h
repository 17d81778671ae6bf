#pragma once
// VIxBtrvFile: one data file of the storage engine, seen as a source and a sink of indexes. It
// reads the keys the file holds (naming each key segment after the dictionary variable under
// its position), creates indexes as keys and drops them, and tells the file's record count and
// how many key segments the file may hold.
//
// Every public operation that calls the engine opens the file, works and closes it again before
// it returns: no engine handle lives between calls. Read opens read-only; Store and Drop open
// for writing.
//
// Path. A path given to the constructor is used as it is. An empty one is the table's data
// file (VIxPath::DataFilePath); when that comes out empty too (no base folder), the path stays
// empty and every operation fails with eNoPath before any file is touched. A path of 255
// characters or more is refused (ePathTooLong), never cut: the engine reads 255 bytes of it.
// A data file whose extension is ".ilk" or ".ist" is refused (eLockOrStampName): it would be
// its own lock or stamp file, which the indexer's lock would delete and its stamp rewrite.
//
// Owner. At most 8 characters reach the engine: a longer owner sends its first 8, with a data
// length of 8.
//
// Keys read. A key segment maps to the first variable that is not skipped whose elements hold
// its position, failing that to the first skipped one that holds it (the dictionary reader
// names such bytes the same way), and to the element that holds it; a length equal to the
// element size reads as the whole element. So a key made on bytes that only a skipped variable
// names reads as a custom index on it, which can be dropped. A segment whose position lies in
// no variable at all keeps its place under the name VIxUnresolvedName::AtPosition(position,
// length), and its key is flagged mandatory: its segments count against the file's room, its
// number is never given again and it is never dropped. Later segments of a key on an element
// it already has are left out. Only keys whose segments all name variables read as not
// mandatory; callers mark the system ones. The Stat answer is read as far as the data length
// it returned and 119 blocks, whatever its header says: a key list that ends before the
// header's key count is a failed Read (eMalformedStat).
//
// Keys created. Store checks every index of the set before it opens the file: each segment
// names a variable of the table that is not skipped (on an element below its count: CanCreate),
// each key number lies in 0 to 118, no index has more than 119 segments. A skipped variable
// redefines bytes the others describe: a key made on it would read back under another
// variable's name, or as one nobody asked for. A set that fails the check creates nothing
// (eUnknownVariable, eKeyNumberOutOfRange, eTooManySegments). Then each index is created in
// order, and the first refusal of the engine stops the walk; keys created before it stay.
//
// Stopping a build. StopBuild asks the key build of a data file that Create Index runs in this
// process, on whatever thread, to stop: that Create Index then fails soon after with
// BTRV_STATUS_BUILD_STOPPED and leaves the file as it was before it (one caught while it makes
// its key valid ends as it would have). It touches no object, so it may be called while
// another thread uses this one.
//
// Last error. The status of the last Open, Stat, Create Index or Drop Index (0 is success), or
// one of the codes of eCode, all below 0 where the engine's statuses never are. Close never
// changes it.
//
// Invariants: the record count and the segment room are those of the last successful Read
// since the last Open, else 0. Thread-safety: one thread at a time per object (the const
// operations update the last error and the cached counts); distinct objects, on the same file
// too, may be used on distinct threads. Dictionary walks hold the table's handler lock.
//
// No operation lets an exception out of the library: running out of memory ends the process.

#include <cstdint>

#include "foundation/Chaine.h"
#include "foundation/PTableau.h"
#include "model/VIxExport.h"
#include "model/VIxIndex.h"
#include "model/VIxIndexSet.h"
#include "model/VIxSegment.h"
#include "platform/btrieve/btrbuffers.h"
#include "sources/VIxIRead.h"
#include "sources/VIxIStore.h"

class DRubricTable;
class DVariable;

class VIX_EXPORT VIxBtrvFile : public VIxIRead, public VIxIStore {
 public:
  // Last errors of the library's own refusals, none of which calls the engine.
  enum eCode : int {
    eDropRefused = -1,  // Drop of a mandatory index, or of one without a key number
    eUnknownVariable =
        -2,  // Store: a segment names no variable of the table, a skipped one, or an element beyond its count
    eKeyNumberOutOfRange = -3,  // Store, Drop: a key number outside 0 to 118
    eTooManySegments = -4,      // Store: more segments than a file holds (119)
    ePathTooLong = -5,          // a path of 255 characters or more
    eNoPath = -6,               // no data-file path: the dictionary gives no base folder
    eMalformedStat = -7,        // Read: the Stat answer ends before its keys do
    eLockOrStampName = -8,      // a data file named as a lock or stamp file (".ilk", ".ist")
  };

  // Most key segments a file holds, and so the most blocks a Stat answer carries.
  static constexpr unsigned int kMaxSegments = 119;

  // The table is not owned, and copies share it. REQUIRES: the table's handler stays open while
  // the object is used (the constructor, with an empty path, and every operation that reads keys
  // or makes them read the table's variables); once it closes, the object may only be destroyed.
  VIxBtrvFile(DRubricTable* table, const Chaine& path, const Chaine& owner) noexcept;
  VIxBtrvFile(const VIxBtrvFile& other) noexcept;
  VIxBtrvFile& operator=(const VIxBtrvFile& other) noexcept;
  virtual ~VIxBtrvFile();

  // True when the path can name a data file: not empty, shorter than 255 characters, and not
  // named as a lock or stamp file (VIxPath::IsLockOrStampFileName), which would be its own
  // lock or stamp file; otherwise false with the last error eNoPath, ePathTooLong or
  // eLockOrStampName. Every operation that opens the file checks it first.
  bool CheckPath() const noexcept;

  const Chaine& PathName() const { return m_PathName; }
  const Chaine& Owner() const { return m_Owner; }
  DRubricTable* Rubric() const { return m_pTable; }
  int GetLastError() const { return m_LastError; }

  // Replaces `set` by the file's keys (empty on failure).
  bool Read(VIxIndexSet& set) const noexcept override;
  // Creates every index of `set` in the file, by its key number.
  bool Store(const VIxIndexSet& set) noexcept override;
  // True when every segment of `index` names a variable of the table that is not skipped, on
  // an element below its count: what Store needs of the index's variables. Otherwise false with
  // the last error eUnknownVariable. Touches no file.
  bool CanCreate(const VIxIndex& index) const noexcept;
  // Drops the indexes of `set` in order, stopping at the first failure; a mandatory index, or
  // one without a key number, is refused (eDropRefused).
  bool Drop(const VIxIndexSet& set) noexcept;
  bool Drop(const VIxIndex& index) noexcept;

  // Asks the key build that this process runs on the data file at `path` to stop (see Stopping
  // a build); false when none runs (or the path names no file).
  static bool StopBuild(const Chaine& path) noexcept;

  // The record count and the segment room of the last successful Read when the last error is
  // 0 and the value is not 0; otherwise the file is read again (0 when that fails).
  unsigned long GetRecordCount() noexcept;
  unsigned short GetMaxSegmentCount() noexcept;

  // The first variable of `table` that is not skipped and whose elements hold the record
  // position `position` (from 0), with the element and the offset inside it; null, leaving
  // `offset` and `element` as they are, when none does. Holds the handler lock.
  static DVariable* GetVariable(DRubricTable* table, unsigned int position, unsigned long& offset,
                                unsigned short& element) noexcept;

  // Whether a dictionary type code is a text type (0, 7, 9, 13, 14, 21).
  static bool IsStringType(int type) noexcept;
  // The engine's extended data type of a dictionary type code.
  static char GetBtrvType(int type) noexcept;
  // The key flags of segment `segment` (from 0) of `index`: 0x0100 always; 0x0040 descending;
  // 0x0081 duplicates; 0x0002 modifiable; 0x0400 case-insensitive on a text type; 0x0010 on
  // every segment but the last of a key of several.
  static unsigned short GetBtrvFlags(const VIxIndex& index, unsigned int segment, bool isLast,
                                     bool isString) noexcept;

 private:
  static short BTRV(unsigned short operation, unsigned char* positionBlock, void* dataBuffer,
                    unsigned short* dataLength, void* keyBuffer, char keyNumber) noexcept;

  // A position block open on the file for the life of the object: every operation that calls
  // the engine works through one, which closes the file however the operation ends.
  class OpenedBlock;

  bool Open(unsigned char* const block, bool readOnly) const noexcept;
  void Close(unsigned char* const block) const noexcept;
  bool Read(VIxIndexSet& set, unsigned char* const block) const noexcept;
  bool Store(const VIxIndexSet& set, unsigned char* const block) noexcept;
  bool Store(const VIxIndex& index, unsigned char* const block) noexcept;
  bool Drop(const VIxIndexSet& set, unsigned char* const block) noexcept;
  bool Drop(const VIxIndex& index, unsigned char* const block) noexcept;

  // The blocks of `index` in `blocks` (room for kMaxSegments) and their length in bytes, when
  // the index can become a key (see Store); otherwise false with the last error set.
  bool PrepareKey(const VIxIndex& index, BTI_INDEX* blocks, unsigned short& length) noexcept;
  // Fills one block per segment of `index` from `blocks` on; returns the address past the last
  // one, or null when a segment names no variable of the table or an element beyond its count.
  BTI_INDEX* FillBTI(BTI_INDEX* blocks, const VIxIndex& index) const noexcept;
  bool FillBTI(BTI_INDEX* block, const VIxIndex& index, unsigned int segment, bool isLast) const noexcept;
  // The variable a key segment is made on: the table's variable of the segment's name when it
  // is not skipped and has the segment's element; null otherwise.
  const DVariable* KeyVariable(const VIxSegment& segment) const noexcept;
  DVariable* GetVariable(unsigned int position, unsigned long& offset, unsigned short& element) const noexcept;
  // The segment a key block of a Stat answer stands for (position read as unsigned, from 1).
  VIxSegment SegmentOf(const BTI_INDEX& block) const noexcept;

  static void AddSegmentsToSet(VIxIndexSet& set, const PTableau<VIxSegment>& segments, short keyNumber,
                               bool canHaveDuplicates, bool canModify) noexcept;

  DRubricTable* m_pTable;
  Chaine m_PathName;
  Chaine m_Owner;
  mutable std::uint32_t m_RecordCount;
  mutable unsigned short m_SegmentRoom;
  mutable int m_LastError;
};
