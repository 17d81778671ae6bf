#pragma once
// TableauEx<Array>: insertion and removal over an array value (MiniConAArray<T>).
//
// Insertion takes free places from behind the elements in use and moves them to the
// insertion position (the places after it shift up); when they do not suffice the storage
// grows by the rule of ArrayStorage. The new elements are then copy-constructed in place.
// Removal destroys the elements of the run and moves their places behind the elements still
// in use, keeping their memory for later insertions. RemoveAll destroys every element and
// frees the storage: the array is then as a new one. Elements never move.
//
// Each change copies shared storage apart first (see MiniConAArray). A value to insert may
// be an element of this very array, and the array to insert may be this array itself (its
// elements then stay where they are, as with any other insertion).
//
// Positions beyond the count are clipped: InsertAt there appends, RemoveAt there removes
// nothing, and a run that extends past the end is cut at the end.
//
// If a copy constructor throws during an insertion, the elements already constructed by it
// are destroyed and the array keeps its former content (its capacity may have grown).
//
// Thread-safety: none (see MiniConAArray).

#include <algorithm>
#include <new>

template <class Array>
class TableauEx : public Array {
 public:
  using typename Array::ElementType;

  TableauEx() noexcept = default;

  // Appends a copy of value; returns its position. The common case, a free place at hand in
  // unshared storage, takes no call; the rest goes the way of InsertAt.
  unsigned int Add(const ElementType& value) {
    unsigned int position;
    if (this->TryAppendInPlace(value, position)) return position;
    position = this->Count();
    InsertAt(position, value);
    return position;
  }
  // Appends copies of all the values of another array (or of this one).
  void Add(const Array& values) { InsertAt(this->Count(), values); }

  // Inserts `count` copies of value at position.
  void InsertAt(unsigned int position, const ElementType& value, unsigned int count = 1) {
    if (count == 0) return;
    position = std::min(position, this->Count());
    void** places = this->OpenPlaces(position, count);
    unsigned int done = 0;
    try {
      for (; done < count; ++done) ::new (places[done]) ElementType(value);
    } catch (...) {
      Undo(position, done, count);
      throw;
    }
  }
  // Inserts copies of all the values of another array (or of this one) at position.
  void InsertAt(unsigned int position, const Array& values) {
    if (&values == this) {
      InsertOwnElements(position);
      return;
    }
    const Array source(values);  // keeps the values alive and unchanged while this one changes
    const unsigned int count = source.Count();
    if (count == 0) return;
    position = std::min(position, this->Count());
    void** places = this->OpenPlaces(position, count);
    unsigned int done = 0;
    try {
      for (; done < count; ++done) ::new (places[done]) ElementType(source[done]);
    } catch (...) {
      Undo(position, done, count);
      throw;
    }
  }

  // Destroys the `count` elements from position and keeps their places for reuse.
  void RemoveAt(unsigned int position, unsigned int count = 1) {
    const unsigned int total = this->Count();
    if (position >= total || count == 0) return;
    count = std::min(count, total - position);
    this->MakeUnique();
    this->DestroyRange(position, count);
    this->ClosePlaces(position, count);
  }

  // Destroys every element and frees the storage (a shared storage stays with its sharers).
  void RemoveAll() noexcept { this->Release(); }

 private:
  // Inserts copies of this array's elements at position. They are copied from their own
  // places once the new places are open (those before position keep their indexes, the others
  // move up by the count), so that none of them moves, as a copy sharing the storage would
  // make them do.
  void InsertOwnElements(unsigned int position) {
    const unsigned int count = this->Count();
    if (count == 0) return;
    position = std::min(position, count);
    void** places = this->OpenPlaces(position, count);
    unsigned int done = 0;
    try {
      for (; done < count; ++done) {
        const unsigned int from = done < position ? done : done + count;
        ::new (places[done]) ElementType(*this->Element(from));
      }
    } catch (...) {
      Undo(position, done, count);
      throw;
    }
  }

  // Takes back an insertion of `count` places of which the first `constructed` hold elements.
  void Undo(unsigned int position, unsigned int constructed, unsigned int count) noexcept {
    this->DestroyRange(position, constructed);
    this->ClosePlaces(position, count);
  }
};
