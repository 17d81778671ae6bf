/*
 * Lends descriptors that each have their own open file description: Borrow reuses one from free_
 * or opens and checks a new one, and all_ holds them until the destructor closes them.
 */
#include "platform/btrieve/BtrvLockDescriptors.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/win32/RegularFile.h"
#include "platform/win32/SystemCalls.h"

BtrvLockDescriptors::~BtrvLockDescriptors() {
  for (int descriptor : all_) SystemCalls::Close(descriptor);
}

// A new open file description of the file, or -1.
int BtrvLockDescriptors::Open() const {
  struct stat status;
  // Opening this link reaches the same file even after a rename; a dup would share the locks of
  // file_.
  const std::string self = "/proc/self/fd/" + std::to_string(file_);
  const int descriptor = OpenRegularFile(self.c_str(), O_RDWR, 0, status);
  if (descriptor >= 0) return descriptor;
  return OpenRegularFile(path_.c_str(), O_RDWR, 0, status);
}

int BtrvLockDescriptors::Borrow() {
  {
    VMutex::Hold hold(mutex_);
    if (!free_.empty()) {
      const int descriptor = free_.back();
      free_.pop_back();
      return descriptor;
    }
  }
  const int descriptor = Open();
  if (descriptor < 0) return -1;
  struct stat status;
  const bool ours = SystemCalls::Fstat(descriptor, &status) == 0 && status.st_dev == identity_.device &&
                    status.st_ino == identity_.inode;
  VMutex::Hold hold(mutex_);
  // A mismatched descriptor never enters free_, so no one borrows it.
  all_.push_back(descriptor);  // kept open even when the path named another file by now
  return ours ? descriptor : -1;
}

// Nothing here unlocks, so the user must release its locks first or the next borrower inherits
// them.
void BtrvLockDescriptors::GiveBack(int descriptor) {
  VMutex::Hold hold(mutex_);
  free_.push_back(descriptor);
}
