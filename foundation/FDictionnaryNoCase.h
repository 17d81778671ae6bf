#pragma once
// FDictionnaryNoCase<V>: a map keyed by text (Chaine) without regard to case, kept sorted in
// its own key order: byte by byte over the shorter length, each byte folded by the one case
// folding of the system (CaseFolding.h) and compared as a signed 8-bit value, then the
// shorter text first. Folded bytes from 0x80 up are negative, so they sort before all
// others. "abc" and "ABC" are the same key; the map keeps the spelling first inserted.
//
// The FSortedMap<Chaine, V> operations, search and sharing apply (see FSortedMap). Passed as
// an FSortedMap<Chaine, V>&, it keeps this order.
//
// Thread-safety: none, not even for concurrent const use: a lookup writes the last index
// found through a const object. The owner of a map shared between threads guards every use,
// lookups included, with its own lock.

#include <algorithm>
#include <cstdint>

#include "foundation/CaseFolding.h"
#include "foundation/Chaine.h"
#include "foundation/FSortedMap.h"

template <class V>
class FDictionnaryNoCase final : public FSortedMap<Chaine, V> {
 public:
  static int Order(const Chaine& a, const Chaine& b) noexcept {
    const unsigned int aLength = a.Length();
    const unsigned int bLength = b.Length();
    const auto* aBytes = reinterpret_cast<const unsigned char*>(static_cast<const char*>(a));
    const auto* bBytes = reinterpret_cast<const unsigned char*>(static_cast<const char*>(b));
    const unsigned int shorter = std::min(aLength, bLength);
    for (unsigned int i = 0; i < shorter; ++i) {
      const auto aFolded = static_cast<std::int8_t>(FoldCase(aBytes[i]));
      const auto bFolded = static_cast<std::int8_t>(FoldCase(bBytes[i]));
      if (aFolded != bFolded) return aFolded < bFolded ? -1 : 1;
    }
    return (aLength > bLength) - (aLength < bLength);
  }

 protected:
  using typename FSortedMap<Chaine, V>::Place;

  int KeyCompare(const Chaine& a, const Chaine& b) const override { return Order(a, b); }
  Place Locate(const Chaine& key) const override { return this->Search(key, Order); }
};
