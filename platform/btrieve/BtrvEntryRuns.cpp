#include "platform/btrieve/BtrvEntryRuns.h"

#include <algorithm>
#include <cstring>

#include "platform/btrieve/btrcall.h"

namespace {

// Entries live in blocks of this size, so that a producer's memory grows without copying.
constexpr std::size_t kBlockBytes = 1 << 20;
// The buffer through which a run is written out, and each run is read back.
constexpr std::size_t kTransferBytes = 256 << 10;

// What sorting holds per entry: its first 8 bytes as a number, which orders as they do, and
// its place among the producer's entries.
struct SortSlot {
  std::uint64_t prefix;
  std::uint32_t index;
};

std::uint64_t PrefixOf(const unsigned char* entry, std::size_t size) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < size ? entry[i] : 0);
  return prefix;
}

}  // namespace

// One producer's entries in blocks, the order that sorting gave them, and the runs it wrote
// out.
struct BtrvEntryRuns::Producer {
  std::vector<std::unique_ptr<unsigned char[]>> blocks;
  std::size_t perBlock = 0;
  std::size_t count = 0;
  std::vector<SortSlot> order;
  std::vector<std::unique_ptr<BtrvSpillFile>> runs;
  std::uint64_t spilledCount = 0;

  unsigned char* Entry(std::size_t index, std::size_t size) const {
    return blocks[index / perBlock].get() + (index % perBlock) * size;
  }

  void Sort(std::size_t size) {
    order.resize(count);
    for (std::size_t i = 0; i < count; ++i)
      order[i] = {PrefixOf(Entry(i, size), size), static_cast<std::uint32_t>(i)};
    std::sort(order.begin(), order.end(), [&](const SortSlot& a, const SortSlot& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return size > 8 && std::memcmp(Entry(a.index, size) + 8, Entry(b.index, size) + 8, size - 8) < 0;
    });
  }

  // Sorts the entries where they are, so that the merge reads them one after the other:
  // after Sort, each cycle of the order moves along with one entry set aside.
  void Arrange(std::size_t size) {
    Sort(size);
    constexpr std::uint32_t kPlaced = 0xFFFFFFFF;
    std::vector<unsigned char> aside(size);
    for (std::size_t start = 0; start < count; ++start) {
      if (order[start].index == kPlaced || order[start].index == start) continue;
      std::memcpy(aside.data(), Entry(start, size), size);
      std::size_t into = start;
      for (;;) {
        const std::size_t from = order[into].index;
        order[into].index = kPlaced;
        if (from == start) {
          std::memcpy(Entry(into, size), aside.data(), size);
          break;
        }
        std::memcpy(Entry(into, size), Entry(from, size), size);
        into = from;
      }
    }
    order.clear();
    order.shrink_to_fit();
  }

  int WriteOut(std::size_t size) {
    Sort(size);
    auto run = std::make_unique<BtrvSpillFile>();
    if (int status = run->Create()) return status;
    std::vector<unsigned char> buffer;
    buffer.reserve(kTransferBytes);
    for (const SortSlot& slot : order) {
      const unsigned char* entry = Entry(slot.index, size);
      buffer.insert(buffer.end(), entry, entry + size);
      if (buffer.size() + size > kTransferBytes) {
        if (int status = run->Append(buffer.data(), buffer.size())) return status;
        buffer.clear();
      }
    }
    if (int status = run->Append(buffer.data(), buffer.size())) return status;
    runs.push_back(std::move(run));
    spilledCount += count;
    count = 0;
    order.clear();
    order.shrink_to_fit();
    return BTRV_STATUS_SUCCESS;
  }
};

// A run as the merge reads it: from a producer's memory in sorted order, or from its file.
class BtrvEntryRuns::Cursor {
 public:
  Cursor(const Producer& producer, std::size_t size) : producer_(&producer), size_(size) {}
  Cursor(BtrvSpillFile& file, std::size_t size) : file_(&file), size_(size) {}

  // Moves to the first or next entry; `status` is set when a read fails.
  bool Advance(int& status) {
    if (producer_) {
      if (next_ >= producer_->count) return false;
      current_ = producer_->Entry(next_++, size_);
      return true;
    }
    if (offset_ + size_ > filled_) {
      if (!Refill(status)) return false;
    }
    current_ = buffer_.data() + offset_;
    offset_ += size_;
    return true;
  }
  const unsigned char* Current() const { return current_; }

 private:
  bool Refill(int& status) {
    if (buffer_.empty()) {
      buffer_.resize(kTransferBytes / size_ * size_);
      if ((status = file_->Rewind())) return false;
    }
    if ((status = file_->Read(buffer_.data(), buffer_.size(), filled_))) return false;
    offset_ = 0;
    return filled_ >= size_;
  }

  const Producer* producer_ = nullptr;
  BtrvSpillFile* file_ = nullptr;
  std::size_t size_;
  std::size_t next_ = 0;
  std::vector<unsigned char> buffer_;
  std::size_t filled_ = 0;
  std::size_t offset_ = 0;
  const unsigned char* current_ = nullptr;
};

BtrvEntryRuns::BtrvEntryRuns(std::size_t entrySize, std::size_t producers, std::size_t budget)
    : entrySize_(entrySize),
      capacity_(
          std::max<std::size_t>(1, budget / std::max<std::size_t>(1, producers) / (entrySize + sizeof(SortSlot)))) {
  for (std::size_t i = 0; i < producers; ++i) {
    producers_.push_back(std::make_unique<Producer>());
    producers_.back()->perBlock = std::max<std::size_t>(1, std::min(capacity_, kBlockBytes / entrySize));
  }
}

BtrvEntryRuns::~BtrvEntryRuns() = default;

int BtrvEntryRuns::Add(std::size_t producer, const unsigned char* entry) {
  Producer& into = *producers_[producer];
  if (into.count == capacity_) {
    if (int status = into.WriteOut(entrySize_)) return status;
  }
  const std::size_t block = into.count / into.perBlock;
  if (block == into.blocks.size())
    into.blocks.push_back(std::make_unique<unsigned char[]>(into.perBlock * entrySize_));
  std::memcpy(into.blocks[block].get() + (into.count % into.perBlock) * entrySize_, entry, entrySize_);
  ++into.count;
  return BTRV_STATUS_SUCCESS;
}

void BtrvEntryRuns::Seal(std::size_t producer) { producers_[producer]->Arrange(entrySize_); }

std::uint64_t BtrvEntryRuns::Count() const {
  std::uint64_t count = 0;
  for (const auto& producer : producers_) count += producer->count + producer->spilledCount;
  return count;
}

std::vector<std::unique_ptr<BtrvEntryRuns::Cursor>> BtrvEntryRuns::MakeCursors() {
  std::vector<std::unique_ptr<Cursor>> cursors;
  for (const auto& producer : producers_) {
    for (const auto& run : producer->runs) cursors.push_back(std::make_unique<Cursor>(*run, entrySize_));
    cursors.push_back(std::make_unique<Cursor>(*producer, entrySize_));
  }
  return cursors;
}

int BtrvEntryRuns::Next(unsigned char* entry, bool& end) {
  const std::size_t size = entrySize_;
  // The heap's front is the cursor whose entry comes first.
  auto later = [size](const Cursor* a, const Cursor* b) {
    return std::memcmp(a->Current(), b->Current(), size) > 0;
  };
  int status = BTRV_STATUS_SUCCESS;
  if (!merging_) {
    merging_ = true;
    cursors_ = MakeCursors();
    for (auto& cursor : cursors_) {
      if (cursor->Advance(status)) heap_.push_back(cursor.get());
      if (status) return status;
    }
    std::make_heap(heap_.begin(), heap_.end(), later);
  } else if (previous_) {
    if (previous_->Advance(status)) {
      heap_.push_back(previous_);
      std::push_heap(heap_.begin(), heap_.end(), later);
    }
    previous_ = nullptr;
    if (status) return status;
  }
  end = heap_.empty();
  if (end) return BTRV_STATUS_SUCCESS;
  std::pop_heap(heap_.begin(), heap_.end(), later);
  previous_ = heap_.back();
  heap_.pop_back();
  std::memcpy(entry, previous_->Current(), size);
  return BTRV_STATUS_SUCCESS;
}
