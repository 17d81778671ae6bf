#include "foundation/TextBuffer.h"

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
  return header;
}

}  // namespace

char* TextBuffer::AcquireEmpty() noexcept {
  emptyBuffer.header.references.fetch_add(1, std::memory_order_relaxed);
  return emptyBuffer.header.Text();
}

TextBufferHeader* TextBuffer::Allocate(std::uint32_t n) noexcept {
  TextBufferHeader* header = AllocateFromHeap(n);
  header->Text()[n - 1] = '\0';
  return header;
}

void TextBuffer::Release(TextBufferHeader* header) noexcept {
  if (header == &emptyBuffer.header || header->IsStaticEmpty()) return;
  header->~TextBufferHeader();
  std::free(header);
}

std::uint32_t TextBuffer::GrowthRequest(std::uint32_t n, std::uint32_t oldCapacity) noexcept {
  if (n < 256u) return n;
  if (oldCapacity < 32768u && n < 2u * oldCapacity) return 2u * oldCapacity;
  return n > kLargestRequest - 32768u ? n : n + 32768u;
}
