#pragma once
// FDictionnary<V>: a map keyed by text (Chaine), case-sensitive, kept sorted in its own key
// order: byte by byte as unsigned values over the shorter length, then the shorter text
// first. Unlike FSortedMap<Chaine, V>, zero bytes inside a text take part in the order.
//
// The FSortedMap<Chaine, V> operations, search and sharing apply (see FSortedMap). Passed as
// an FSortedMap<Chaine, V>&, it keeps this order.
//
// Thread-safety: none, not even for concurrent const use: a lookup writes the last index
// found through a const object. The owner of a map shared between threads guards every use,
// lookups included, with its own lock.

#include <algorithm>
#include <cstring>

#include "foundation/Chaine.h"
#include "foundation/FSortedMap.h"

template <class V>
class FDictionnary final : public FSortedMap<Chaine, V> {
 public:
  static int Order(const Chaine& a, const Chaine& b) noexcept {
    const unsigned int aLength = a.Length();
    const unsigned int bLength = b.Length();
    const int bytes = std::memcmp(static_cast<const char*>(a), static_cast<const char*>(b),
                                  std::min(aLength, bLength));
    if (bytes != 0) return bytes;
    return (aLength > bLength) - (aLength < bLength);
  }

 protected:
  using typename FSortedMap<Chaine, V>::Place;

  int KeyCompare(const Chaine& a, const Chaine& b) const override { return Order(a, b); }
  Place Locate(const Chaine& key) const override { return this->Search(key, Order); }
};
