#pragma once
// The entries of a key build on their way into key order: fixed-size byte strings whose
// memcmp order is the order wanted (a key build's entry is the ordered value, then the
// record's id in 8 big-endian bytes), made by several producers at once, sorted in runs, and
// merged into one stream.
//
// Memory. Each producer holds at most its share of the budget, counting its entries and
// what sorting them takes; when its share is full it sorts what it holds and writes it out
// as a run to a BtrvSpillFile, which disappears with the object (and with the process). Runs
// that fit stay in memory. The merge reads every run in order through a small buffer each.
//
// Use: each producer, on its own thread, calls Add for each entry and Seal at its end (Seal
// sorts, so the producers sort in parallel); then one thread calls Next until the end.
// Thread-safety: Add and Seal of different producers may run at once; nothing else may.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/btrieve/BtrvSpillFile.h"

class BtrvEntryRuns {
 public:
  BtrvEntryRuns(std::size_t entrySize, std::size_t producers, std::size_t budget);
  BtrvEntryRuns(const BtrvEntryRuns&) = delete;
  BtrvEntryRuns& operator=(const BtrvEntryRuns&) = delete;
  ~BtrvEntryRuns();

  std::size_t EntrySize() const { return entrySize_; }
  // Producer `producer` adds a copy of `entry` (EntrySize() bytes). Returns a status (a run
  // that could not be written out).
  int Add(std::size_t producer, const unsigned char* entry);
  // Producer `producer` is done: sorts what it holds.
  void Seal(std::size_t producer);

  // After every producer sealed: the number of entries.
  std::uint64_t Count() const;
  // The next entry in order into `entry` (EntrySize() bytes); `end` set after the last one.
  // Returns a status (a run that could not be read back).
  int Next(unsigned char* entry, bool& end);

 private:
  struct Producer;
  class Cursor;

  std::vector<std::unique_ptr<Cursor>> MakeCursors();

  const std::size_t entrySize_;
  const std::size_t capacity_;  // entries a producer holds before it writes them out
  std::vector<std::unique_ptr<Producer>> producers_;
  std::vector<std::unique_ptr<Cursor>> cursors_;
  std::vector<Cursor*> heap_;
  Cursor* previous_ = nullptr;  // the cursor of the last entry given, advanced at the next call
  bool merging_ = false;
};
