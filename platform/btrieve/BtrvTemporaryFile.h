#pragma once
// A file that Create builds under a temporary name beside its target, held by a live writer,
// and the removal of such files that no live writer holds any more (a Create killed midway).
//
// The name is `<target name>.creating-<pid>-<n>` (the target name cut to 64 bytes, so that
// SQLite's journal names beside it stay within a file name's length). The writer creates it
// new (O_EXCL) and keeps an exclusive lock on the engine's lock byte (BtrvFileSystem) for as
// long as it works on it: a process that dies loses its lock at once, so "nobody holds the
// lock" means "nobody is writing it", whatever the file's age. A sweep that takes the lock
// removes the file and the journals SQLite keeps beside it (`-journal`, `-wal`, `-shm`); a
// journal whose temporary file is gone is a leftover too.
//
// Thread-safety: an object is used by one thread; the static members may be called from any
// thread.

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/btrieve/BtrvFileSystem.h"

class BtrvTemporaryFile {
 public:
  BtrvTemporaryFile() = default;
  BtrvTemporaryFile(const BtrvTemporaryFile&) = delete;
  BtrvTemporaryFile& operator=(const BtrvTemporaryFile&) = delete;
  ~BtrvTemporaryFile() { Release(); }

  // Makes the temporary file for `target`, empty, with 0666 less the umask or `mode` when
  // given, and takes its lock. Returns a status.
  int Create(const std::string& target, std::optional<mode_t> mode);
  const std::string& Path() const { return path_; }
  // Removes the temporary name and its journals (the content lives on under the target's name
  // once linked or renamed there), then gives up the lock.
  void Release();

  // True when `name` (a file name) is a temporary file's or one of its journals'; `temporary`
  // receives the temporary file's name.
  static bool IsTemporaryName(const std::string& name, std::string& temporary);
  // Removes the temporary file at `path` and its journals unless a live writer holds it.
  static void RemoveIfAbandoned(const std::string& path);
  // Removes the journals SQLite keeps beside the database at `path`.
  static void RemoveJournals(const std::string& path);

 private:
  std::string path_;
  BtrvFileIdentity identity_;
  int descriptor_ = -1;
};
