#pragma once
// PTableau<T>: an ordered dynamic array of values of T whose elements never move.
//
// Elements live in chunks of element memory and are reached through a place table (see
// ArrayStorage): inserting or removing elements only rearranges that table, so a reference to
// an element stays valid, at whatever position the element comes to be, until the element is
// removed. Copies share the storage until one of them changes or reaches an element through
// a non-const access; that value then copies the storage apart (see MiniConAArray).
//
//   PTableau<Chaine> names;
//   names.Add("CLIENT");
//   for (const Chaine& name : names) ...
//
// Iteration runs over the place table in order. A non-const begin() or end() copies shared
// storage apart first, as any non-const access does; iterators stay valid until the array
// changes (an insertion or removal shifts the place table under them).
//
// Thread-safety: none. The share count is not atomic: an array and every copy sharing its
// storage are used by one thread at a time.

#include <cstddef>
#include <iterator>

#include "foundation/MiniConAArray.h"
#include "foundation/TableauEx.h"

template <class T>
class PTableau : public TableauEx<MiniConAArray<T>> {
 public:
  // A bidirectional iterator over the place table.
  template <class Element>
  class PlaceIterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = std::remove_const_t<Element>;
    using difference_type = std::ptrdiff_t;
    using pointer = Element*;
    using reference = Element&;

    PlaceIterator() noexcept = default;
    explicit PlaceIterator(void* const* place) noexcept : place_(place) {}

    Element& operator*() const noexcept { return *static_cast<Element*>(*place_); }
    Element* operator->() const noexcept { return static_cast<Element*>(*place_); }
    PlaceIterator& operator++() noexcept {
      ++place_;
      return *this;
    }
    PlaceIterator operator++(int) noexcept { return PlaceIterator(place_++); }
    PlaceIterator& operator--() noexcept {
      --place_;
      return *this;
    }
    PlaceIterator operator--(int) noexcept { return PlaceIterator(place_--); }
    friend bool operator==(PlaceIterator a, PlaceIterator b) noexcept { return a.place_ == b.place_; }

   private:
    void* const* place_ = nullptr;
  };
  using iterator = PlaceIterator<T>;
  using const_iterator = PlaceIterator<const T>;

  PTableau() noexcept = default;

  iterator begin() {
    this->MakeUnique();
    return iterator(this->Places());
  }
  iterator end() {
    this->MakeUnique();
    return iterator(this->Places() + this->Count());
  }
  const_iterator begin() const noexcept { return const_iterator(this->Places()); }
  const_iterator end() const noexcept { return const_iterator(this->Places() + this->Count()); }
};
