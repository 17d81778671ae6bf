#pragma once
// VIxIndexStamp: the stamp file of one data file, which records in universal time when each
// custom index was last made or used, chooses the least recently used one for eviction, and
// detects a machine whose clock runs ahead.
//
// The file lies beside the data file (same folder and base name, extension ".ist"), an INI
// file (VIniFile) with one section "Stamp": one line per stamped index, named by the index's
// text form (VIxIndex::Encode: segments and the duplicate and modify flags, no key number, no
// mandatory flag) and valued by the instant of the stamp, "yyyy-MM-ddThh:mm:ssZ" in the zone
// "UTC". Other sections are left as they are.
//
// Clock check: the file is valid while no line's stamp lies 0.495 hour (29 min 42 s) or more
// ahead of this machine's clock, after the two-step rounding of VTimeStamp::WholeCount. An
// invalid file is neither stamped nor used for eviction until MakeValid erases every stamp,
// which needs exclusive access to the folder. Every line counts, lines of indexes that no
// longer exist included.
//
// Reading a value: the ISO 8601 reader in the zone "UTC", which reads the written form back as
// exactly the instant it names, and never reads a value as local time. A value that is not a
// date and time counts as the null time stamp, older than any real stamp. A line whose name
// repeats an earlier one (without regard to case) is that earlier line to every reader by
// name, and counts as it does.
//
// Lifetime: the file is opened by the constructor (Open(false, false) of VIniFile: exclusive
// against every other such open, in this process or another, and never waiting) and written
// back by Close or the destructor; changes are visible to others after that. The write-back
// replaces the file in one step but does not wait for the disk (VIniFile::m_DurableWriteBack
// false): a stamp is a hint, and a crash may lose the last seconds of stamps, never tear the
// file (on file systems that write a renamed file's data before the rename, as ext4 does by
// default; elsewhere a crash may leave it empty, which is a file without stamps). Reads (IsValid,
// GetOldestIndex) go through a const view of the file and so never add a section to it: a
// read-only use writes nothing back.
//
// Thread-safety: none; one object is used by one thread. Between processes the callers' index
// lock (VIxLock) keeps the file to one process; within one process the exclusive open decides
// between two objects on one file (the second Open fails).

#include "foundation/Chaine.h"
#include "foundation/VTimeStamp.h"
#include "foundation/VTimeZone.h"
#include "model/VIxExport.h"
#include "model/VIxIndex.h"
#include "model/VIxIndexSet.h"
#include "platform/utils/VIniFile.h"

class DDicoHandler;
class VIxLock;

class VIX_EXPORT VIxIndexStamp {
 public:
  // The stamp file of the data file `btrvPath` (VIxPath::StampFileOf), opened as Open does;
  // IsOpen tells whether that worked. A data file named as a lock or stamp file has none: the
  // file is never open, and the data file is never touched.
  explicit VIxIndexStamp(const Chaine& btrvPath) noexcept;
  VIxIndexStamp(const VIxIndexStamp&) = delete;
  VIxIndexStamp& operator=(const VIxIndexStamp&) = delete;
  // Close, then the members go.
  virtual ~VIxIndexStamp();

  // True when the file is open: at once when it already is, else when it now opens for
  // reading and writing (a missing file opens as empty). False while another object, in this
  // or another process, has it open so.
  bool Open() noexcept;
  // Writes the changes back and closes; the result of VIniFile::Close.
  bool Close() noexcept;
  bool IsOpen() const noexcept;

  // False when the file is not open or a stamp lies 0.495 hour or more in the future.
  bool IsValid() const noexcept;
  // True when the file is valid afterwards: at once when it is valid; else, when it is open
  // and lock->LockFolder(handler) grants the folder, after erasing every stamp (the folder is
  // given back by one level at once). False otherwise, with the file unchanged.
  bool MakeValid(VIxLock* lock, DDicoHandler* handler) noexcept;

  // Records the current universal time on the index's line (created or overwritten), when
  // the file is valid and the index is not mandatory; otherwise writes nothing.
  void SetStamp(const VIxIndex& index) noexcept;
  // Removes the index's line when the file is valid, mandatory or not.
  void RemoveStamp(const VIxIndex& index) noexcept;
  // Removes every line of section "Stamp" when the file is open.
  void RemoveAllStamps() noexcept;

  // The eviction choice: among the lines whose name decodes into an index that `indexes`
  // holds the same of and that is not mandatory there, the one whose age in whole days (same
  // rounding as the clock check) is largest, and at least 1; the first line wins a tie.
  // `oldest` becomes a copy of that index of `indexes`. False when nothing qualifies or the
  // file is not valid.
  bool GetOldestIndex(VIxIndex& oldest, const VIxIndexSet& indexes) const noexcept;

 private:
  // Calls visit(name, stamp) for each line of section "Stamp", in order, each name once.
  template <class Visit>
  void ForEachStamp(Visit&& visit) const;
  VTimeStamp ReadStamp(const Chaine& value) const;

  Chaine m_StampPath;
  VIniFile m_File;
  VTimeZone m_Zone;
};
