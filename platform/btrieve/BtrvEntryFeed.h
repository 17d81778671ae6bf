#pragma once
// The merge of a BtrvEntryRuns run ahead on a thread of its own: the entries come out in
// order, in batches, while the caller writes the ones before, so that the merge never takes
// time from the caller (a key build merges outside the turn it holds on the file).
//
// Thread-safety: one caller thread; the feed's thread only merges into the batches.

#include <condition_variable>
#include <cstddef>
#include <thread>
#include <vector>

#include "foundation/VMutex.h"
#include "platform/btrieve/BtrvEntryRuns.h"

class BtrvEntryFeed {
 public:
  // Starts merging `runs`, which must outlive this object, into batches of at most
  // `batchEntries` entries, `ahead` batches ahead at most.
  BtrvEntryFeed(BtrvEntryRuns& runs, std::size_t batchEntries, std::size_t ahead);
  BtrvEntryFeed(const BtrvEntryFeed&) = delete;
  BtrvEntryFeed& operator=(const BtrvEntryFeed&) = delete;
  // Stops the merge, wherever it is.
  ~BtrvEntryFeed();

  // The next batch: `count` entries at `entries`, valid until the next call; a count of 0
  // after the last one. Returns a status (a run that could not be read back).
  int Next(const unsigned char*& entries, std::size_t& count);

 private:
  struct Batch {
    std::vector<unsigned char> entries;
    std::size_t count = 0;
  };

  void Merge();

  BtrvEntryRuns& runs_;
  const std::size_t batchEntries_;
  std::vector<Batch> batches_;
  VMutex mutex_;
  std::condition_variable changed_;
  std::size_t filled_ GUARDED_BY(mutex_) = 0;  // batches the merge has filled in all
  std::size_t taken_ GUARDED_BY(mutex_) = 0;   // batches the caller has taken in all
  bool ended_ GUARDED_BY(mutex_) = false;      // the merge filled its last batch
  bool quit_ GUARDED_BY(mutex_) = false;
  int status_ GUARDED_BY(mutex_) = 0;
  std::thread thread_;
};
