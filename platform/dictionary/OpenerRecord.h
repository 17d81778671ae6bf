#pragma once
// OpenerRecord: this process's record in a dossier folder that it holds, which tells others
// who has the dossier open (DDicoOpeners.h gives the file's name, content and meaning).
//
// Write first removes the records of dead processes from the folder, then creates the file (or takes over one that a
// dead process of the same machine and id left), takes an open file description lock on its lock byte (an exclusive
// one: a reader's probe then sees it held), checks that the path still names the locked inode, and writes the names;
// Remove unlinks the file while still holding the lock, then closes it, so it never removes a newer writer's file.
// Failures are silent: nothing depends on the record but the listing.
//
// Thread-safety: one object per folder hold of the process, used under the hold table's mutex.

#include <string>

class OpenerRecord {
 public:
  OpenerRecord() = default;
  OpenerRecord(const OpenerRecord&) = delete;
  OpenerRecord& operator=(const OpenerRecord&) = delete;
  ~OpenerRecord() { Remove(); }

  // Writes this process's record in `folder` (an operating-system path ending with '/').
  // False when the record could not be written; the object then holds nothing.
  bool Write(const std::string& folder) noexcept;
  // Removes the record this object wrote; nothing when it holds none.
  void Remove() noexcept;

 private:
  int descriptor_ = -1;
  std::string path_;
};
