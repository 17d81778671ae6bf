#pragma once
// VIxUnresolvedName: the name a segment takes when the dictionary has no variable for it, so
// that the segment keeps its place in its index instead of vanishing.
//
// - AtPosition: a key segment whose record position lies in no variable (a key of the data
//   file, or of the dictionary, over bytes that no variable names, skipped ones included). The
//   name carries the position (from 0) and the length, so the same bytes give the same name
//   whichever source reads them.
// - OfIdentifier: a dictionary identifier that names no variable.
//
// Both start with the byte 0x01. Dictionary names hold no control character, so no variable
// name takes this form: an index holding such a segment can never be created (the table has
// no variable of that name), and tells a reader at once what it stands for ("@100+4" is 4
// bytes from byte 100, "#17" is identifier 17).
//
// Thread-safety: stateless.

#include "foundation/Chaine.h"

class VIxUnresolvedName {
 public:
  VIxUnresolvedName() = delete;

  static Chaine AtPosition(unsigned long position, unsigned long length) {
    return Chaine::Format("%c@%lu+%lu", kMarker, position, length);
  }
  static Chaine OfIdentifier(unsigned long identifier) { return Chaine::Format("%c#%lu", kMarker, identifier); }
  static bool Is(const Chaine& name) { return name[0u] == kMarker; }

 private:
  static constexpr char kMarker = '\x01';
};
