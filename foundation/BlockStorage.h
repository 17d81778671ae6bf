#pragma once
// BlockStorage: the pool of fixed-size text buffers shared by every module of the process
// (registered as "BlockStorage V2", see VSharedObject.h).
//
// Blocks have the text-buffer header (TextBuffer.h) and a payload of 64 bytes, so a text of
// up to 63 bytes plus its zero fits. Memory comes in chunks of 512 blocks committed from the
// operating system; each chunk is described by its memory, its payload size (rounded up to an
// even number of at least 4), its stride (payload plus the 12-byte header) and its block
// count. Free blocks form one list, last released first reused. A free block's capacity
// field holds the payload size (even: that is how a buffer is known to be a block); the
// first bytes after its header hold the address of the next free block (8 bytes on a 64-bit
// system, so the payload must keep room for a pointer).
//
// Invariants: the free list is never empty after an operation unless the system refused a
// chunk; a block is handed out only from a non-empty list. When the system refuses memory,
// Allocate returns null and the caller takes the buffer from the general heap; a later
// Allocate tries again. Chunks go back to the system only when the storage is destroyed with
// no block in use; while blocks are still in use (held by texts of modules that outlive it)
// the chunks stay mapped, so those blocks stay valid memory for good.
//
// Thread-safety: Allocate and Release from any thread, serialised by one critical section.
// Fork: the text buffers hold the storage's lock across fork (TextBuffer.cpp), so a child
// forked while other threads allocate texts finds it free.
// The storage holds no pointer into any module's code (no virtual functions, no callbacks
// of a module), so it stays usable after the module that created it is unloaded.

#include <cstddef>
#include <cstdint>

#include "foundation/TextBuffer.h"
#include "foundation/ThreadAnnotations.h"
#include "platform/win32/Win32CriticalSection.h"

class BlockStorage {
 public:
  static constexpr std::uint32_t kPayloadBytes = 64;
  static constexpr std::uint32_t kBlocksPerChunk = 512;

  // Where chunk memory comes from. The storage shared by the process uses the system's pages
  // (VirtualAlloc, VirtualFree); a storage with its own source is for tests, and the
  // functions must outlive it.
  struct PageSource {
    void* (*commit)(std::size_t bytes);  // null when refused
    void (*release)(void* memory, std::size_t bytes);
  };

  BlockStorage() noexcept;
  explicit BlockStorage(const PageSource* pages) noexcept;
  ~BlockStorage();
  BlockStorage(const BlockStorage&) = delete;
  BlockStorage& operator=(const BlockStorage&) = delete;

  // A free block (count, length and the text untouched from its last use), or null when the
  // list is empty and the system refuses a new chunk.
  TextBufferHeader* Allocate() noexcept;
  // Puts a block of any storage of this layout back at the front of the free list.
  void Release(TextBufferHeader* block) noexcept;

  // Holds the storage's lock (re-entrant) so that no other thread is inside it, and gives it
  // back; for fork handlers: a child must not start with the lock held by a thread that does
  // not exist in it.
  void Lock() noexcept ACQUIRE(lock_);
  void Unlock() noexcept RELEASE(lock_);

  std::uint32_t ChunkCount() const noexcept;
  std::uint32_t BlocksInUse() const noexcept;
  std::uint32_t FreeBlocks() const noexcept;

 private:
  struct Chunk {
    char* memory;
    std::uint32_t payload;
    std::uint32_t stride;
    std::uint32_t count;
  };

  // Commits a chunk and chains its blocks, in address order, in front of the free list.
  bool AddChunk() noexcept;
  void* CommitPages(std::size_t bytes) const noexcept;
  void ReleasePages(void* memory, std::size_t bytes) const noexcept;

  mutable CRITICAL_SECTION lock_;
  const PageSource* pages_;  // null: the system's pages
  Chunk* chunks_ = nullptr;
  std::uint32_t chunkCount_ = 0;
  std::uint32_t chunkCapacity_ = 0;
  TextBufferHeader* freeHead_ = nullptr;
  std::uint32_t freeCount_ = 0;
};
