/*
 * Maps the shared board and keeps its record of drops: a drop raises its file's epoch twice, say
 * from 4 to 6, so an epoch kept from Quiet no longer matches.
 */
#include "tests/soak/SoakBoard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

SoakBoard* SoakBoard::Map(const std::string& path, bool create) {
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0600);
  if (descriptor < 0) return nullptr;
  if (create && ::ftruncate(descriptor, sizeof(SoakBoard)) != 0) {
    ::close(descriptor);
    return nullptr;
  }
  void* memory = ::mmap(nullptr, sizeof(SoakBoard), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  ::close(descriptor);
  if (memory == MAP_FAILED) return nullptr;
  return create ? new (memory) SoakBoard() : static_cast<SoakBoard*>(memory);
}

void SoakBoard::DropStarts(int slot, int file) {
  dropping[slot][file] = true;
  ++dropEpoch[file];
}

void SoakBoard::DropEnds(int slot, int file) {
  ++dropEpoch[file];
  dropping[slot][file] = false;
}

bool SoakBoard::Quiet(int file, std::uint64_t& epoch) const {
  // Read before the flags: a drop that starts during the scan and is missed still outdates this
  // epoch.
  epoch = dropEpoch[file];
  for (int slot = 0; slot < kMaxSlots; ++slot)
    if (dropping[slot][file]) return false;
  return true;
}

void SoakBoard::ClearSlot(int slot) {
  for (int file = 0; file < kMaxFiles; ++file) {
    marks[slot][file].pid = 0;
    // A process that died in mid-drop would otherwise keep Quiet false for this file.
    if (dropping[slot][file]) DropEnds(slot, file);
  }
}
