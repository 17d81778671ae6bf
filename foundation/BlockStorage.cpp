/*
 * Hands out text blocks of one fixed size from page chunks, through a free list threaded through
 * the blocks themselves. AddChunk carves a chunk into blocks and links them; Allocate takes the
 * head of the list and Release puts a block back there. The list, its count and the chunk table
 * share one critical section. Chunks are returned only by the destructor.
 */
#include "foundation/BlockStorage.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/win32/Win32Memory.h"

namespace {

constexpr std::uint32_t kHeaderBytes = sizeof(TextBufferHeader);

constexpr std::uint32_t RoundedPayload(std::uint32_t bytes) {
  // Rounds up to an even size of at least 4: 5 becomes 6, and 1 becomes 4.
  std::uint32_t even = (bytes + 1u) & ~1u;
  return even < 4u ? 4u : even;
}

static_assert(RoundedPayload(BlockStorage::kPayloadBytes) >= sizeof(void*),
              "a free block keeps the address of the next one in its payload");

class Guard {
 public:
  explicit Guard(CRITICAL_SECTION& section) noexcept : section_(section) { EnterCriticalSection(&section_); }
  ~Guard() { LeaveCriticalSection(&section_); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  CRITICAL_SECTION& section_;
};

// The link of a free block: the address of the next one, in the first bytes of its payload.
inline TextBufferHeader* NextFree(TextBufferHeader* block) noexcept {
  TextBufferHeader* next;
  // Copied bytewise because the payload is only known to be rounded to an even size, which does
  // not promise pointer alignment.
  std::memcpy(&next, block->Text(), sizeof next);
  return next;
}

inline void SetNextFree(TextBufferHeader* block, TextBufferHeader* next) noexcept {
  std::memcpy(block->Text(), &next, sizeof next);
}

}  // namespace

BlockStorage::BlockStorage() noexcept : BlockStorage(nullptr) {}

// `pages` is kept as a pointer, so a source passed here must outlive the storage. A failed first
// chunk is not reported; Allocate tries again when the list is empty.
BlockStorage::BlockStorage(const PageSource* pages) noexcept : pages_(pages) {
  InitializeCriticalSection(&lock_);
  AddChunk();
}

BlockStorage::~BlockStorage() {
  std::uint32_t total = 0;
  for (std::uint32_t i = 0; i < chunkCount_; ++i) total += chunks_[i].count;
  // If even one block is still out, all pages stay committed, so its holder's pointer remains
  // readable.
  if (freeCount_ == total) {
    for (std::uint32_t i = 0; i < chunkCount_; ++i) {
      ReleasePages(chunks_[i].memory, std::size_t{chunks_[i].stride} * chunks_[i].count);
    }
  }
  std::free(chunks_);
  DeleteCriticalSection(&lock_);
}

TextBufferHeader* BlockStorage::Allocate() noexcept {
  Guard guard(lock_);
  if (freeHead_ == nullptr && !AddChunk()) return nullptr;
  TextBufferHeader* block = freeHead_;
  freeHead_ = NextFree(block);
  --freeCount_;
  // Refills as soon as the last block is taken. Failure here does no harm to this call, as `block`
  // is already unlinked; the next Allocate tries again.
  if (freeHead_ == nullptr) AddChunk();
  return block;
}

void BlockStorage::Release(TextBufferHeader* block) noexcept {
  Guard guard(lock_);
  // The link overwrites the start of the text. The block must come from this storage and be
  // released once, or the list would loop or mix in foreign memory.
  SetNextFree(block, freeHead_);
  freeHead_ = block;
  ++freeCount_;
}

// A critical section is re-entrant, so the thread holding it can still call the other methods;
// each Lock needs its Unlock on the same thread.
void BlockStorage::Lock() noexcept { EnterCriticalSection(&lock_); }

void BlockStorage::Unlock() noexcept { LeaveCriticalSection(&lock_); }

std::uint32_t BlockStorage::ChunkCount() const noexcept {
  Guard guard(lock_);
  return chunkCount_;
}

std::uint32_t BlockStorage::FreeBlocks() const noexcept {
  Guard guard(lock_);
  return freeCount_;
}

std::uint32_t BlockStorage::BlocksInUse() const noexcept {
  Guard guard(lock_);
  std::uint32_t total = 0;
  for (std::uint32_t i = 0; i < chunkCount_; ++i) total += chunks_[i].count;
  return total - freeCount_;
}

bool BlockStorage::AddChunk() noexcept {
  // Room in the table (8, 16, 32 and so on) is secured before the pages, so nothing can fail once
  // they are committed.
  if (chunkCount_ == chunkCapacity_) {
    std::uint32_t capacity = chunkCapacity_ == 0 ? 8u : 2u * chunkCapacity_;
    void* grown = std::realloc(chunks_, sizeof(Chunk) * capacity);
    if (grown == nullptr) return false;
    chunks_ = static_cast<Chunk*>(grown);
    chunkCapacity_ = capacity;
  }
  Chunk chunk{nullptr, RoundedPayload(kPayloadBytes), RoundedPayload(kPayloadBytes) + kHeaderBytes, kBlocksPerChunk};
  chunk.memory = static_cast<char*>(CommitPages(std::size_t{chunk.stride} * chunk.count));
  if (chunk.memory == nullptr) return false;
  // Linked from last to first, so blocks are handed out in rising address order.
  for (std::uint32_t i = chunk.count; i > 0; --i) {
    auto* block = new (chunk.memory + std::size_t{chunk.stride} * (i - 1)) TextBufferHeader{{0}, 0u, chunk.payload};
    SetNextFree(block, freeHead_);
    freeHead_ = block;
  }
  freeCount_ += chunk.count;
  chunks_[chunkCount_++] = chunk;
  return true;
}

void* BlockStorage::CommitPages(std::size_t bytes) const noexcept {
  if (pages_ != nullptr) return pages_->commit(bytes);
  return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void BlockStorage::ReleasePages(void* memory, std::size_t bytes) const noexcept {
  if (pages_ != nullptr) {
    pages_->release(memory, bytes);
  } else {
    // MEM_RELEASE requires a size of 0 and frees the whole reservation; `bytes` serves only a page
    // source.
    VirtualFree(memory, 0, MEM_RELEASE);
  }
}
