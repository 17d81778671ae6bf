#include "foundation/TextBuffer.h"

#include "foundation/BlockStorage.h"
#include "foundation/ThreadAnnotations.h"
#include "foundation/VSharedObject.h"

#include <pthread.h>

#include <cstdlib>
#include <limits>
#include <new>

namespace {

struct EmptyBuffer {
  TextBufferHeader header;
  char zero;
};

// Count 1 for the buffer's own reference, so the values sharing it never bring it to 0.
EmptyBuffer emptyBuffer = {{{1}, 1u, 1u}, '\0'};

constexpr std::uint32_t kLargestRequest = std::numeric_limits<std::uint32_t>::max() - 64u;

// Heap capacities are odd and at least 3, so capacity 1 stays the mark of the empty buffer.
TextBufferHeader* AllocateFromHeap(std::uint32_t n) noexcept {
  if (n > kLargestRequest) std::abort();
  std::uint32_t capacity = (n | 1u) < 3u ? 3u : (n | 1u);
  void* memory = std::malloc(sizeof(TextBufferHeader) + capacity);
  if (memory == nullptr) std::abort();
  auto* header = new (memory) TextBufferHeader{{1}, n, capacity};
  header->Text()[n - 1] = '\0';
  return header;
}

// This module's accessor to the block storage of the process: constant-initialised, so
// usable by the static texts of every other file of the module whatever their order. A
// static text of this module destroyed after it gives its block back to no one; the block
// stays valid memory (see BlockStorage) and is simply not reused.
constinit VSharedObject<BlockStorage> processStorage("BlockStorage V2");

// Fork handlers: the forking thread holds the storage's lock across fork, so the child never
// starts with it held by a thread it does not have. Reaching the storage in the prepare
// handler also waits for a first attachment in progress on another thread. The child leaves
// the lock as the parent does: the forking thread is the same owner there. The thread-safety
// analysis cannot follow a lock held from one handler to the next.
void HoldStorageForFork() NO_THREAD_SAFETY_ANALYSIS {
  if (BlockStorage* storage = processStorage.Get()) storage->Lock();
}

void ResumeStorageAfterFork() NO_THREAD_SAFETY_ANALYSIS {
  if (BlockStorage* storage = processStorage.Get()) storage->Unlock();
}

// Installed when the module is loaded, before any thread of it can be allocating.
const bool forkHandlersInstalled = pthread_atfork(HoldStorageForFork, ResumeStorageAfterFork,
                                                  ResumeStorageAfterFork) == 0;

}  // namespace

BlockStorage* TextBuffer::ProcessStorage() noexcept { return processStorage.Get(); }

char* TextBuffer::AcquireEmpty() noexcept {
  emptyBuffer.header.references.fetch_add(1, std::memory_order_relaxed);
  return emptyBuffer.header.Text();
}

TextBufferHeader* TextBuffer::Allocate(std::uint32_t n) noexcept {
  TextBufferHeader* header = nullptr;
  if (n <= BlockStorage::kPayloadBytes) {
    if (BlockStorage* storage = TextBuffer::ProcessStorage()) header = storage->Allocate();
  }
  if (header == nullptr) return AllocateFromHeap(n);
  header->references.store(1, std::memory_order_relaxed);
  header->length = n;
  header->Text()[n - 1] = '\0';
  return header;
}

void TextBuffer::Release(TextBufferHeader* header) noexcept {
  if (header == &emptyBuffer.header || header->IsStaticEmpty()) return;
  if (header->IsFromHeap()) {
    header->~TextBufferHeader();
    std::free(header);
    return;
  }
  // A block goes back to the one storage of the process. If this module cannot reach it
  // (the registry failed, or the module is past its exit), the block is left as it is: its
  // chunk stays mapped, and freeing it to the heap would corrupt the heap.
  if (BlockStorage* storage = TextBuffer::ProcessStorage()) storage->Release(header);
}

std::uint32_t TextBuffer::GrowthRequest(std::uint32_t n, std::uint32_t oldCapacity) noexcept {
  if (n < 256u) return n;
  if (oldCapacity < 32768u && n < 2u * oldCapacity) return 2u * oldCapacity;
  return n > kLargestRequest - 32768u ? n : n + 32768u;
}
