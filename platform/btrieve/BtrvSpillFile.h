#pragma once
// A file without a name in the system's temporary folder ($TMPDIR when it names a folder,
// else /tmp), where a key build puts the sorted runs of entries that do not fit its memory.
// Having no name, it goes with its last descriptor: when this object closes it, and with the
// process however it ends, so a killed build leaves nothing behind. (Where the folder's file
// system cannot make a file without a name, the file gets one and loses it at once.) Every
// call goes through the stand-ins' system-call table, so a test can make a write fail.
//
// Thread-safety: an object is used by one thread at a time.

#include <cstddef>

class BtrvSpillFile {
 public:
  BtrvSpillFile() = default;
  BtrvSpillFile(const BtrvSpillFile&) = delete;
  BtrvSpillFile& operator=(const BtrvSpillFile&) = delete;
  ~BtrvSpillFile();

  // Each returns a status: 18 when the disk is full, 2 for any other failure.
  int Create();
  // Writes `size` bytes at the end of what was written.
  int Append(const void* bytes, std::size_t size);
  // Goes back to the start for reading.
  int Rewind();
  // Reads up to `size` bytes from the read position; `read` below `size` means the end.
  int Read(void* buffer, std::size_t size, std::size_t& read);

 private:
  int descriptor_ = -1;
};
