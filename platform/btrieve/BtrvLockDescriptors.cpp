#include "platform/btrieve/BtrvLockDescriptors.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/win32/RegularFile.h"
#include "platform/win32/SystemCalls.h"

BtrvLockDescriptors::~BtrvLockDescriptors() {
  for (int descriptor : all_) SystemCalls::Close(descriptor);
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
  struct stat status;
  const std::string self = "/proc/self/fd/" + std::to_string(file_);
  const int descriptor = OpenRegularFile(self.c_str(), O_RDWR, 0, status);
  if (descriptor < 0) return -1;
  VMutex::Hold hold(mutex_);
  all_.push_back(descriptor);
  return descriptor;
}

void BtrvLockDescriptors::GiveBack(int descriptor) {
  VMutex::Hold hold(mutex_);
  free_.push_back(descriptor);
}
