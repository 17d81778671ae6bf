#pragma once
// PUniqueNT<T>: a list of distinct values of T (compared with ==) in insertion order.
//
// A search tests the last index found first, then the values after it to the end, then the
// values from the first up to it; a hit becomes the last index found. Add appends a value
// that is absent and leaves the list unchanged when it is present. Removal resets the last
// index found, and a search only trusts it while it is below the count.
//
// Values live in a PTableau: they never move, and copies share storage until one changes.
//
// Thread-safety: none, not even for concurrent const use: Find writes the last index found
// through a const object. The owner of a list shared between threads guards every use.

#include "foundation/PTableau.h"

template <class T>
class PUniqueNT {
 public:
  using const_iterator = typename PTableau<T>::const_iterator;

  // The position of value, or -1.
  int Find(const T& value) const {
    const unsigned int count = values_.Count();
    const unsigned int start = lastFound_ >= 0 && unsigned(lastFound_) < count ? unsigned(lastFound_) : 0;
    for (unsigned int i = start; i < count; ++i) {
      if (values_[i] == value) return Found(i);
    }
    for (unsigned int i = 0; i < start; ++i) {
      if (values_[i] == value) return Found(i);
    }
    return -1;
  }
  // Appends value unless present; true when it was added.
  bool Add(const T& value) {
    if (Find(value) >= 0) return false;
    values_.Add(value);
    return true;
  }

  unsigned int Count() const noexcept { return values_.Count(); }
  bool IsEmpty() const noexcept { return values_.IsEmpty(); }
  const T& operator[](unsigned int position) const noexcept { return values_[position]; }

  void RemoveAt(unsigned int position) {
    values_.RemoveAt(position);
    lastFound_ = -1;
  }
  void RemoveAll() noexcept {
    values_.RemoveAll();
    lastFound_ = -1;
  }

  const_iterator begin() const noexcept { return values_.begin(); }
  const_iterator end() const noexcept { return values_.end(); }

 private:
  int Found(unsigned int index) const noexcept {
    lastFound_ = int(index);
    return lastFound_;
  }

  PTableau<T> values_;
  mutable int lastFound_ = -1;
};
