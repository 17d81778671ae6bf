#pragma once
// The buffer behind every Chaine: a 12-byte header immediately followed by the text and its
// terminating zero byte. A Chaine holds only a pointer to the text; the header sits just
// before it.
//
//   offset -12  reference count   32 bits, changed only atomically
//   offset  -8  length            bytes of text plus the terminating zero (1 when empty)
//   offset  -4  capacity          bytes available after the header; odd: taken from the
//                                 general heap; even: a block of the process's block storage
//   offset   0  text ... 0
//
// Texts that fit a block (64 bytes with the zero) take one from the block storage of the
// process, which every module reaches through the registry of shared objects (see
// BlockStorage.h, VSharedObject.h); longer ones, and every text of a module that cannot
// reach the registry, take a heap buffer (malloc) of odd capacity.
//
// The empty text is one static buffer per module (count 1, length 1, capacity 1), shared by
// every empty value of that module; it is never released. No other buffer ever has capacity
// 1 (heap buffers always have room for at least two bytes), so a module recognises the empty
// buffer of any module by that capacity, not only its own by address: an empty text made in
// one module may be destroyed in another. It lives in its module's static memory, so an
// empty value must not outlive the module that made it.
//
// Thread-safety: Allocate and Release may be called from any thread. A buffer whose count is
// above 1 is read-only; only its single owner may change it.

#include <atomic>
#include <cstdint>

struct TextBufferHeader {
  std::atomic<std::int32_t> references;
  std::uint32_t length;
  std::uint32_t capacity;

  char* Text() noexcept { return reinterpret_cast<char*>(this + 1); }
  static TextBufferHeader* Of(const char* text) noexcept {
    return reinterpret_cast<TextBufferHeader*>(const_cast<char*>(text)) - 1;
  }
  bool IsFromHeap() const noexcept { return (capacity & 1u) != 0; }
  bool IsStaticEmpty() const noexcept { return capacity == 1u; }
};
static_assert(sizeof(TextBufferHeader) == 12, "the text follows a 12-byte header");
static_assert(std::atomic<std::int32_t>::is_always_lock_free, "the count is a plain 32-bit word");

class BlockStorage;

class TextBuffer {
 public:
  // The block storage of the process as this module reaches it (attaching on first use);
  // null when the registry cannot be reached or after this module's exit.
  static BlockStorage* ProcessStorage() noexcept;

  // The text of this module's static empty buffer, with one more reference taken.
  static char* AcquireEmpty() noexcept;

  // A new buffer with count 1, length n (n counts the terminating zero, n >= 1) and a zero
  // at text[n - 1]; the other bytes are unspecified. Up to the block payload (64 bytes) it
  // is a block of the process's block storage when that storage is reachable; otherwise, and
  // above 64, a heap buffer of odd capacity. A failed heap allocation ends the process, as a
  // failed operator new without a handler would: a text has no way to report it.
  static TextBufferHeader* Allocate(std::uint32_t n) noexcept;

  // Returns a buffer whose count has fallen to 0 to where it came from. The empty buffer of
  // any module is recognised and left alone.
  static void Release(TextBufferHeader* header) noexcept;

  // Drops one reference; releases the buffer when it was the last one.
  static void Unreference(TextBufferHeader* header) noexcept {
    if (header->references.fetch_sub(1, std::memory_order_acq_rel) == 1) Release(header);
  }

  // The capacity to ask for when a buffer of capacity oldCapacity must grow to length n:
  // n itself below 256; twice the old capacity when n is below that and the old capacity
  // below 32768; else n + 32768.
  static std::uint32_t GrowthRequest(std::uint32_t n, std::uint32_t oldCapacity) noexcept;
};
