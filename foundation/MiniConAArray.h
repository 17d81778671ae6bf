#pragma once
// MiniConAArray<T>: the smallest array value of T: one pointer to an ArrayStorage (null
// while the array is empty and has never held anything, or after RemoveAll), the sharing of
// that storage between copies, and access to the elements by position.
//
// Sharing: copying a value shares its storage (the storage's share count goes up by one);
// destroying or reassigning a value gives its share back, and the last value out destroys
// the elements and frees the storage. Before an element is changed or reached through a
// non-const access by position, a value whose storage is shared copies it apart: a new
// storage with capacity equal to the count, one contiguous chunk, every element
// copy-constructed in order. Const access never copies: it cannot change what the sharers
// see.
//
// References: a reference to an element stays valid until that element is removed, or
// until this value is copied apart from storage it shares (the reference then designates the
// element the other sharers still hold).
//
// Thread-safety: none. The share count is not atomic: a value and every value sharing its
// storage are used by one thread at a time.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/ArrayStorage.h"

template <class T>
class MiniConAArray {
  static_assert(alignof(T) <= ArrayStorage::kChunkHeader, "element alignment above max_align_t");
  static_assert(sizeof(T) <= UINT32_MAX, "element too large");

 public:
  using ElementType = T;

  MiniConAArray() noexcept = default;
  MiniConAArray(const MiniConAArray& other) noexcept : storage_(other.storage_) { Share(); }
  MiniConAArray(MiniConAArray&& other) noexcept : storage_(std::exchange(other.storage_, nullptr)) {}
  ~MiniConAArray() { Release(); }

  MiniConAArray& operator=(const MiniConAArray& other) noexcept {
    if (storage_ != other.storage_) {
      MiniConAArray copy(other);
      Swap(copy);
    }
    return *this;
  }
  MiniConAArray& operator=(MiniConAArray&& other) noexcept {
    if (this != &other) {
      MiniConAArray taken(std::move(other));
      Swap(taken);
    }
    return *this;
  }

  unsigned int Count() const noexcept { return storage_ ? storage_->count : 0; }
  bool IsEmpty() const noexcept { return Count() == 0; }
  unsigned int Capacity() const noexcept { return storage_ ? storage_->capacity : 0; }

  // Position must be below Count(). The non-const access copies shared storage apart first.
  T& operator[](unsigned int position) {
    MakeUnique();
    return *Element(position);
  }
  const T& operator[](unsigned int position) const noexcept { return *Element(position); }

  void Swap(MiniConAArray& other) noexcept { std::swap(storage_, other.storage_); }

 protected:
  T* Element(unsigned int position) const noexcept {
    assert(position < Count());
    return static_cast<T*>(storage_->places[position]);
  }
  // The place table (null when there is no storage).
  void* const* Places() const noexcept { return storage_ ? storage_->places : nullptr; }

  bool IsShared() const noexcept { return storage_ != nullptr && storage_->shareCount != 0; }
  void MakeUnique() {
    if (IsShared()) CopyApart();
  }

  // Room for n elements at position, in storage of this value's own; returns the n places.
  void** OpenPlaces(unsigned int position, unsigned int n) {
    MakeUnique();
    if (storage_ == nullptr) storage_ = ArrayStorage::Create(sizeof(T), n);
    return storage_->OpenPlaces(position, n);
  }
  void ClosePlaces(unsigned int position, unsigned int n) noexcept { storage_->ClosePlaces(position, n); }

  // Appends a copy of value when a free place is at hand in unshared storage (the common
  // case of growing one element at a time); false when the caller must take the long road.
  // `position` is written last: an element stored through its place may alias it, and the
  // count is computed from a local copy, so the store does not force a read back.
  bool TryAppendInPlace(const T& value, unsigned int& position) {
    ArrayStorage* storage = storage_;
    if (storage == nullptr || storage->shareCount != 0 || storage->count == storage->capacity) return false;
    const std::uint32_t count = storage->count;
    ::new (storage->places[count]) T(value);
    storage->count = count + 1;
    position = count;
    return true;
  }

  // Drops this value's hold on its storage; the array is then without storage.
  void Release() noexcept {
    if (storage_ == nullptr) return;
    if (storage_->shareCount != 0) {
      --storage_->shareCount;
    } else {
      DestroyRange(0, storage_->count);
      ArrayStorage::Destroy(storage_);
    }
    storage_ = nullptr;
  }

  void DestroyRange(unsigned int position, unsigned int n) noexcept {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (unsigned int i = 0; i < n; ++i) Element(position + i)->~T();
    }
  }

 private:
  void Share() noexcept {
    if (storage_ != nullptr) ++storage_->shareCount;
  }

  void CopyApart() {
    ArrayStorage* source = storage_;
    const std::uint32_t count = source->count;
    if (count == 0) {
      Release();
      return;
    }
    ArrayStorage* copy = ArrayStorage::Create(sizeof(T), count);
    CopyElements(*source, *copy);
    copy->count = count;
    --source->shareCount;
    storage_ = copy;
  }

  // Copy-constructs every element of source, in order, into the fresh places of target.
  static void CopyElements(const ArrayStorage& source, ArrayStorage& target) {
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (source.contiguous) {
        std::memcpy(target.places[0], source.places[0], sizeof(T) * source.count);
        return;
      }
    }
    std::uint32_t done = 0;
    try {
      for (; done < source.count; ++done) ::new (target.places[done]) T(*static_cast<const T*>(source.places[done]));
    } catch (...) {
      for (std::uint32_t i = 0; i < done; ++i) static_cast<T*>(target.places[i])->~T();
      ArrayStorage::Destroy(&target);
      throw;
    }
  }

  ArrayStorage* storage_ = nullptr;
};
