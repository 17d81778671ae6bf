#pragma once
// VAssociative<Pair>: an associative array of pairs (VPair<K, V>) kept in a PTableau, with
// the index of the last element found as the first probe of the next search.
//
// Two modes of search: Find gives the element's index, or -1; FindOrInsert gives the index
// of the element, after inserting a new element with that key and a default value when the
// key was absent. Every index answered becomes the last index found; a miss of Find resets it
// to -1; removal resets it; a search only trusts it while it is below the count.
//
// This class keeps its elements unsorted: a search tests the last index found first, then
// every element from the first to the last for equality, and FindOrInsert appends a missing
// key. VSortedMap replaces the search by a bisection over elements kept in key order.
//
// Virtual operations, in slot order: the destructor; KeyCompare, the key order (by default
// the CompareKeys of the key type, see KeyOrder.h); Locate, the search. A class that
// imposes its own order overrides KeyCompare, and Locate too where a class between calls the
// order directly (FSortedMap: see VSortedMap::Search).
//
// Elements never move (see PTableau) and copies share storage until one changes. Change the
// values in place freely, never the keys. Positions given to KeyAt and ValueAt must be below
// Count().
//
// Thread-safety: none, not even for concurrent const use: a lookup writes the last index
// found through a const object. The owner of a map shared between threads guards every use,
// lookups included, with its own lock.

#include "foundation/KeyOrder.h"
#include "foundation/PTableau.h"

template <class Pair>
class VAssociative : protected PTableau<Pair> {
  using Array = PTableau<Pair>;

 public:
  using KeyType = typename Pair::KeyType;
  using ValueType = typename Pair::ValueType;
  using typename Array::const_iterator;
  using typename Array::iterator;

  VAssociative() noexcept = default;
  VAssociative(const VAssociative&) = default;
  VAssociative(VAssociative&&) noexcept = default;
  VAssociative& operator=(const VAssociative&) = default;
  VAssociative& operator=(VAssociative&&) noexcept = default;
  virtual ~VAssociative() = default;

  // The index of the element with this key, or -1.
  int Find(const KeyType& key) const {
    const Place place = Locate(key);
    lastFound_ = place.found ? int(place.index) : -1;
    return lastFound_;
  }
  // The index of the element with this key, inserted with a default value when absent.
  unsigned int FindOrInsert(const KeyType& key) {
    const Place place = Locate(key);
    if (!place.found) Array::InsertAt(place.index, Pair{key, ValueType()});
    lastFound_ = int(place.index);
    return place.index;
  }

  // The value of the element with this key, or null.
  ValueType* Lookup(const KeyType& key) {
    const int index = Find(key);
    return index < 0 ? nullptr : &ValueAt(unsigned(index));
  }
  const ValueType* Lookup(const KeyType& key) const {
    const int index = Find(key);
    return index < 0 ? nullptr : &ValueAt(unsigned(index));
  }
  // The value of the element with this key, inserted with a default value when absent.
  ValueType& operator[](const KeyType& key) { return ValueAt(FindOrInsert(key)); }

  const KeyType& KeyAt(unsigned int position) const noexcept { return Array::operator[](position).key; }
  ValueType& ValueAt(unsigned int position) { return Array::operator[](position).value; }
  const ValueType& ValueAt(unsigned int position) const noexcept { return Array::operator[](position).value; }

  void RemoveAt(unsigned int position, unsigned int count = 1) {
    Array::RemoveAt(position, count);
    lastFound_ = -1;
  }
  // Removes the element with this key; false when there is none.
  bool Remove(const KeyType& key) {
    const int index = Find(key);
    if (index < 0) return false;
    RemoveAt(unsigned(index));
    return true;
  }
  void RemoveAll() noexcept {
    Array::RemoveAll();
    lastFound_ = -1;
  }

  using Array::begin;
  using Array::Count;
  using Array::end;
  using Array::IsEmpty;

 protected:
  // Where a key is: its index when found, else the index where it belongs.
  struct Place {
    unsigned int index;
    bool found;
  };

  virtual int KeyCompare(const KeyType& a, const KeyType& b) const { return CompareKeys(a, b); }

  virtual Place Locate(const KeyType& key) const {
    const unsigned int count = Count();
    unsigned int last = count;  // none: no index equals it
    if (LastFound(last) && KeyCompare(key, KeyAt(last)) == 0) return {last, true};
    for (unsigned int i = 0; i < count; ++i) {
      if (i != last && KeyCompare(key, KeyAt(i)) == 0) return {i, true};
    }
    return {count, false};
  }

  // The last index found, when there is one below the count.
  bool LastFound(unsigned int& index) const noexcept {
    if (lastFound_ < 0 || unsigned(lastFound_) >= Count()) return false;
    index = unsigned(lastFound_);
    return true;
  }

 private:
  mutable int lastFound_ = -1;
};
