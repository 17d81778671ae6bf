/*
 * Allocates element memory in chunks and orders it through a table of pointers, never touching the
 * elements themselves. Create and Grow both get memory from NewChunk, which also fills in the
 * table entries for the new places. OpenPlaces and ClosePlaces rotate table entries in opposite
 * directions, so places given back wait just behind the elements in use and serve the next
 * insertion. Chunks go back to the heap only in Destroy.
 */
#include "foundation/ArrayStorage.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

constexpr std::uint32_t kMaxPlaces = std::numeric_limits<std::uint32_t>::max();

// Writes the addresses of `n` places of `elementSize` bytes from `first` into table[0..n),
// four entries per step: each entry is computed from the step's base, so the stores do not
// wait on one another and the compiler may pair them.
void FillPlaces(void** table, unsigned char* first, std::size_t elementSize, std::size_t n) {
  std::size_t i = 0;
  // With n = 6 this loop runs once for entries 0 to 3, and the loop below writes 4 and 5.
  for (; i + 4 <= n; i += 4, first += 4 * elementSize) {
    table[i] = first;
    table[i + 1] = first + elementSize;
    table[i + 2] = first + 2 * elementSize;
    table[i + 3] = first + 3 * elementSize;
  }
  for (; i < n; ++i, first += elementSize) table[i] = first;
}

// One chunk of `places` element places, chained in front of `previous`; fills `table` with
// the addresses of its places in order.
void* NewChunk(std::uint32_t elementSize, std::uint32_t places, void* previous, void** table) {
  const std::size_t bytes = ArrayStorage::kChunkHeader + std::size_t(elementSize) * places;
  auto* chunk = static_cast<unsigned char*>(std::malloc(bytes));
  // Thrown before anything is written to the table, so the caller's entries are still as they
  // were.
  if (chunk == nullptr) throw std::bad_alloc();
  *reinterpret_cast<void**>(chunk) = previous;
  FillPlaces(table, chunk + ArrayStorage::kChunkHeader, elementSize, places);
  return chunk;
}

// The steps meet at both limits: 32 / 8 is 4 and 8192 / 8 is 1024, so the increment never falls as
// the count rises.
std::uint32_t Increment(std::uint32_t count) {
  if (count < 32) return 4;
  if (count <= 8192) return count / 8;
  return 1024;
}

}  // namespace

ArrayStorage* ArrayStorage::Create(std::uint32_t elementSize, std::uint32_t capacity) {
  capacity = std::max<std::uint32_t>(capacity, 1);
  auto* storage = static_cast<ArrayStorage*>(std::malloc(sizeof(ArrayStorage)));
  auto** places = static_cast<void**>(std::malloc(sizeof(void*) * capacity));
  // Either allocation may have failed alone; free ignores a null pointer, so both can be passed.
  if (storage == nullptr || places == nullptr) {
    std::free(storage);
    std::free(places);
    throw std::bad_alloc();
  }
  try {
    storage->chunks = NewChunk(elementSize, capacity, nullptr, places);
  } catch (...) {
    std::free(storage);
    std::free(places);
    throw;
  }
  // malloc runs no constructor, so every field has to be set here, a newly added one included.
  storage->elementSize = elementSize;
  storage->count = 0;
  storage->capacity = capacity;
  storage->shareCount = 0;
  storage->placeRoom = capacity;
  storage->places = places;
  storage->contiguous = true;
  return storage;
}

void ArrayStorage::Destroy(ArrayStorage* storage) noexcept {
  void* chunk = storage->chunks;
  while (chunk != nullptr) {
    // The link lies inside the chunk, so it is read before the chunk is freed.
    void* previous = *static_cast<void**>(chunk);
    std::free(chunk);
    chunk = previous;
  }
  std::free(storage->places);
  std::free(storage);
}

void ArrayStorage::Grow(std::uint64_t needed) {
  if (needed > kMaxPlaces) throw std::bad_alloc();
  // With capacity and count both 100, one more element gives 100 + 12 = 112 places; a full table
  // of 100 entries then gets room for 200.
  const std::uint64_t grown = std::uint64_t(capacity) + Increment(count);
  const auto newCapacity = std::uint32_t(std::min<std::uint64_t>(std::max(grown, needed), kMaxPlaces));
  if (newCapacity > placeRoom) {
    const std::uint64_t room = std::max<std::uint64_t>(newCapacity, std::uint64_t(placeRoom) * 2);
    const auto newRoom = std::uint32_t(std::min<std::uint64_t>(room, kMaxPlaces));
    auto** table = static_cast<void**>(std::realloc(places, sizeof(void*) * newRoom));
    if (table == nullptr) throw std::bad_alloc();
    // Stored at once, since realloc may have freed the old table. If NewChunk then throws, the
    // table merely has spare room and the capacity still holds.
    places = table;
    placeRoom = newRoom;
  }
  chunks = NewChunk(elementSize, newCapacity - capacity, chunks, places + capacity);
  capacity = newCapacity;
  contiguous = false;
}

void** ArrayStorage::OpenPlaces(std::uint32_t position, std::uint32_t n) {
  // Summed in 64 bits so that a total past the 32-bit range reaches Grow's check instead of
  // wrapping.
  const std::uint64_t needed = std::uint64_t(count) + n;
  if (needed > capacity) Grow(needed);
  if (position != count) {
    // With count 5, position 2 and n = 1, entries 2 to 4 move to 3 to 5 and the free place from 5
    // lands at 2.
    std::rotate(places + position, places + count, places + count + n);
    contiguous = false;
  }
  count += n;
  return places + position;
}

void ArrayStorage::ClosePlaces(std::uint32_t position, std::uint32_t n) noexcept {
  if (position + n != count) {
    // With count 5, position 1 and n = 2, entries 3 and 4 move to 1 and 2, and the two freed
    // places end up at 3 and 4.
    std::rotate(places + position, places + position + n, places + count);
    contiguous = false;
  }
  count -= n;
}
