/*
 * Creation and removal meet on one lock byte, through LockByteOfPath: the creator asks for it
 * exclusively, the remover shared, so neither is granted it while the other holds it. The folder
 * sweep applies the single-file removal to each accepted name.
 */
#include "platform/win32/ClaimedFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/win32/LockByte.h"
#include "platform/win32/RegularFile.h"
#include "platform/win32/SystemCalls.h"

int CreateClaimedFile(const char* path, mode_t mode) noexcept {
  struct stat status {};
  const int descriptor = OpenRegularFile(path, O_RDWR | O_CREAT | O_EXCL, mode, status);
  if (descriptor < 0) return -1;
  const PathLock claim = LockByteOfPath(descriptor, path, F_WRLCK, status);
  if (claim == PathLock::kHeld) return descriptor;
  // Saved because the unlink and the close below may overwrite errno.
  const int cause = errno;
  // Refused or replaced: a removal holds or took the new file and will unlink it. A failed
  // lock call leaves an unclaimed file that is still ours to remove.
  if (claim == PathLock::kFailed) SystemCalls::Unlink(path);
  SystemCalls::Close(descriptor);
  // EEXIST makes a lost claim look like a taken name, so CreateTemporary's loop tries another
  // suffix.
  errno = claim == PathLock::kFailed ? cause : EEXIST;
  return -1;
}

bool RemoveUnclaimedFile(const char* path) noexcept {
  struct stat status {};
  const int descriptor = OpenRegularFile(path, O_RDONLY, 0, status);
  if (descriptor < 0) return false;
  // A shared lock needs only a descriptor open for reading.
  const bool unclaimed = LockByteOfPath(descriptor, path, F_RDLCK, status) == PathLock::kHeld;
  const bool removed = unclaimed && SystemCalls::Unlink(path) == 0;
  SystemCalls::Close(descriptor);
  return removed;
}

int RemoveUnclaimedFiles(const std::string& folder, bool (*isCandidate)(const char* name)) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    // The name test runs first, so files it turns down are never opened or locked.
    if (isCandidate(entry->d_name) && RemoveUnclaimedFile((folder + "/" + entry->d_name).c_str())) ++removed;
  }
  ::closedir(listing);
  return removed;
}
