#pragma once
// ArrayStorage: the untyped storage behind every PTableau value.
//
// Elements live in chunks of element memory and never move. The place table holds one
// pointer per element place: the first `count` point to the elements in order, the rest
// (up to `capacity`) to free places. Inserting and removing only rearrange the place table,
// so a reference to an element stays valid until that element is removed.
//
// Chunks are chained through their first word (the most recent chunk first); element memory
// begins kChunkHeader bytes into a chunk, which suits any element alignment up to that of
// std::max_align_t.
//
// Growth: the first storage of an array has exactly the capacity its first insertion needs.
// When an insertion of n elements does not fit, the capacity grows by 4 while the count is
// below 32, by count / 8 while the count is at most 8192, by 1024 above that, and by exactly
// what the insertion needs when that is more. Each growth chains one new chunk of the added
// places and lengthens the place table in place. The table's memory (`placeRoom` entries)
// doubles when it runs out, so that lengthening it is amortised constant time even when the
// allocator cannot extend a block (with increments capped at 1024 places, copying the table
// at each growth would make appending quadratic), and an array appended to one element at a
// time copies its table about once in all.
//
// `contiguous` is set while the places in table order form one block (fresh storage, only
// appended to or shortened at the end); growth and insertion or removal anywhere but at the
// end clear it.
//
// Sharing: `shareCount` counts the array values that share this storage besides the first;
// it changes without atomic operations, so the values sharing one storage are used by one
// thread at a time. The typed array (MiniConAArray) constructs and destroys the elements;
// these functions only manage memory and places.
//
// Memory exhaustion throws std::bad_alloc and leaves the storage unchanged.

#include <cstddef>
#include <cstdint>

struct ArrayStorage {
  static constexpr std::size_t kChunkHeader = alignof(std::max_align_t);

  std::uint32_t elementSize;
  std::uint32_t count;
  std::uint32_t capacity;
  std::uint32_t shareCount;
  std::uint32_t placeRoom;
  void** places;
  void* chunks;
  bool contiguous;

  // New storage of `capacity` places (at least 1) in one chunk, no element in use.
  static ArrayStorage* Create(std::uint32_t elementSize, std::uint32_t capacity);
  // Frees the place table, every chunk and the storage; the elements must be destroyed.
  static void Destroy(ArrayStorage* storage) noexcept;

  // Makes room for n elements at `position` (at most count): free places move there, the
  // places after it shift up by n, and the count grows by n. Returns the first of the n
  // places, where the caller constructs the elements.
  void** OpenPlaces(std::uint32_t position, std::uint32_t n);
  // Gives back the n places at `position` (their elements already destroyed): they move
  // behind the elements in use, free for reuse, and the count falls by n.
  void ClosePlaces(std::uint32_t position, std::uint32_t n) noexcept;

 private:
  // Raises the capacity to at least `needed` places by the growth rule above.
  void Grow(std::uint64_t needed);
};
