#include "platform/btrieve/BtrvEntryFeed.h"

#include "platform/btrieve/btrcall.h"

BtrvEntryFeed::BtrvEntryFeed(BtrvEntryRuns& runs, std::size_t batchEntries, std::size_t ahead)
    : runs_(runs), batchEntries_(batchEntries), batches_(ahead + 1) {
  for (Batch& batch : batches_) batch.entries.resize(batchEntries * runs.EntrySize());
  thread_ = std::thread([this] { Merge(); });
}

BtrvEntryFeed::~BtrvEntryFeed() {
  {
    VMutex::Hold hold(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BtrvEntryFeed::Merge() {
  const std::size_t size = runs_.EntrySize();
  for (std::size_t index = 0;; ++index) {
    {
      // The batch after the last one the caller took stays the caller's until its next call.
      VMutex::Hold hold(mutex_);
      while (!quit_ && index >= taken_ + batches_.size() - 1) mutex_.Wait(changed_);
      if (quit_) return;
    }
    Batch& batch = batches_[index % batches_.size()];
    batch.count = 0;
    int status = BTRV_STATUS_SUCCESS;
    bool end = false;
    try {
      while (batch.count < batchEntries_ && !end && status == BTRV_STATUS_SUCCESS) {
        status = runs_.Next(batch.entries.data() + batch.count * size, end);
        if (!end && status == BTRV_STATUS_SUCCESS) ++batch.count;
      }
    } catch (...) {
      status = BTRV_STATUS_IO_ERROR;
    }
    {
      VMutex::Hold hold(mutex_);
      filled_ = index + 1;
      status_ = status;
      ended_ = end || status != BTRV_STATUS_SUCCESS;
    }
    changed_.notify_all();
    if (end || status != BTRV_STATUS_SUCCESS) return;
  }
}

int BtrvEntryFeed::Next(const unsigned char*& entries, std::size_t& count) {
  entries = nullptr;
  count = 0;
  VMutex::Hold hold(mutex_);
  while (filled_ <= taken_ && !ended_) mutex_.Wait(changed_);
  if (filled_ <= taken_) return status_;
  const Batch& batch = batches_[taken_ % batches_.size()];
  ++taken_;
  changed_.notify_all();
  entries = batch.entries.data();
  count = batch.count;
  // A batch before the end of a failed merge is whole; the failure shows after it.
  return filled_ == taken_ && ended_ ? status_ : BTRV_STATUS_SUCCESS;
}
