#pragma once
// FSortedMap<K, V>: a map kept sorted by key, over VPair<K, V> elements.
//
// Keys are ordered by CompareKeys (see KeyOrder.h): Chaine keys byte by byte as unsigned
// values up to the first zero byte (case matters: "ABC" sorts before "abc"), pointer keys by
// address, integers numerically; other key types declare their own CompareKeys.
//
//   FSortedMap<Chaine, int> counts;
//   ++counts["CLIENT"];
//   if (const int* n = counts.Lookup("CLIENT")) ...
//   for (const VPair<Chaine, int>& pair : counts) ...   // in key order
//
// Search (see VSortedMap): from the last index found and its neighbour, then the first and
// last keys before bisecting, so a repeated lookup costs one comparison and a neighbouring
// one two.
// Elements never move; copies share storage until one changes (see PTableau).
//
// Thread-safety: none, not even for concurrent const use: a lookup writes the last index
// found through a const object. The owner of a map shared between threads guards every use,
// lookups included, with its own lock.

#include "foundation/VPair.h"
#include "foundation/VSortedMap.h"

template <class K, class V>
class FSortedMap : public VSortedMap<VPair<K, V>> {
  using Base = VSortedMap<VPair<K, V>>;

 protected:
  using typename Base::Place;

  // The search calls CompareKeys directly. A class that imposes an order of its own overrides
  // Locate with that order as well as KeyCompare (see FDictionnary).
  Place Locate(const K& key) const override {
    return this->Search(key, [](const K& a, const K& b) { return CompareKeys(a, b); });
  }
};
