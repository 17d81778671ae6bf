#pragma once
// A list of indexes kept in a descriptor file, an INI file that the application names (the
// path is taken as given). One section per index of the stored set, named "Index:<position>"
// from 0 without gaps, with these lines in this order:
//   Segments           the index's text form (VIxIndex::Encode)
//   KeyNumber          the key number in decimal, only when it is 0 or above
//   Mandatory, CanHaveDuplicates, CanModify   a yes or no word
//
// Flag words. A flag is written as the yes or no word of the library's interface word list
// (string 64000, "OK;Cancel;Abort;Retry;Ignore;Yes;No;True;False;...") in the language of the
// process-wide locale object: "Oui"/"Non" in French, "Sí"/"No" in Spanish, "Ja"/"Nein" in
// German; a built-in English list serves when the table gives none. A value reads as true, once
// stripped of surrounding blanks and compared without regard to case, when it is a yes or true
// word of the locale's list or of any language the library carries, or "yes", "true", "1"; a
// single character matches the first character of such a word. Every other value, the empty
// one included, reads as false. So a file written on a French machine reads the same on a
// German or Spanish one.
//
// Key numbers read as a signed decimal number once every blank is removed (leading digits
// only; none give 0); a number beyond the range of a key number, and a missing line, give none.
//
// Reading walks the sections from Index:0 and stops at the first missing one. A file that does
// not exist reads as an empty list.
//
// Storing replaces the whole file atomically: the old list stays readable until the new one is
// complete, a writer killed at any moment leaves the old list or the new one, and the file
// then holds exactly the sections of the stored set (no section, line or comment of the old
// file is kept). Store fails, leaving the old list, when the file cannot be opened for writing
// (another writer holds it: the last error is ERROR_SHARING_VIOLATION) or written back.
//
// Lock keeps the file open for reading and writing between calls: Read and Store then work on
// the held file, and its content reaches the disk when Unlock writes it back. While it is held
// no other descriptor, in this process or another, can Store or Lock it; readers still read the
// last content written back.
//
// Invariants: m_File is null or a file open for reading and writing. A copy of a locked
// descriptor shares its held file, and only one of them may Unlock; the destructor does not
// release a held file, so callers Unlock first.
//
// Thread-safety: one thread at a time per object (copies sharing a held file count as one);
// distinct unlocked descriptors may work on one file from several threads or processes, under
// the exclusion above.
//
// No operation lets an exception out of the library: running out of memory ends the process,
// as it does for Chaine.

#include "foundation/Chaine.h"
#include "model/VIxExport.h"
#include "sources/VIxIRead.h"
#include "sources/VIxIStore.h"

class VIniFile;
class VIxIndexSet;

class VIX_EXPORT VIxDescriptor : public VIxIRead, public VIxIStore {
 public:
  explicit VIxDescriptor(const Chaine& path) noexcept;
  VIxDescriptor(const VIxDescriptor& other) noexcept;
  VIxDescriptor& operator=(const VIxDescriptor& other) noexcept;
  virtual ~VIxDescriptor();

  // Replaces `set` by the indexes of the file; false, leaving `set` as it was, when the file
  // cannot be read.
  bool Read(VIxIndexSet& set) const noexcept override;
  // Rewrites the file with the indexes of `set`. Unlocked: true once the new file is on disk.
  // Locked: the held file takes the new content, which Unlock writes back.
  bool Store(const VIxIndexSet& set) noexcept override;

  // Opens the file for reading and writing and holds it; true also when a file is already
  // held (that one stays). False when it cannot be opened.
  bool Lock() noexcept;
  // Writes the held file back, closes and releases it; false when the write-back failed (the
  // file is released either way and the disk keeps the content written before Lock). True
  // when no file is held.
  bool Unlock() noexcept;

 private:
  // The section name of a position: "Index:<position>".
  static Chaine Entry(unsigned int position);
  // The held file, else a new file opened for reading only or for reading and writing; null
  // when it cannot be opened.
  VIniFile* OpenFile(bool forReading) const;
  // Closes and destroys a file that OpenFile opened, unless it is the held file; false when
  // its write-back failed.
  bool CloseFile(VIniFile* file) const;

  Chaine m_Path;
  VIniFile* m_File;
};
