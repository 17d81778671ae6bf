#pragma once
// VSortedMap<Pair>: a VAssociative whose elements are kept in key order (KeyCompare), found
// by bisection.
//
// The search for a key k:
// 1. An empty map: k belongs at 0.
// 2. The first probe is the last index found when there is one, else the middle element,
//    (count - 1) / 2.
// 3. Equal: found. Smaller: unless the probe is index 0, k is compared with element 0
//    (smaller: k belongs at 0; equal: found at 0; greater: bisection between 0 and the probe).
//    Greater: unless the probe is the last element, k is compared with it (greater: k belongs
//    at the end; equal: found there; smaller: bisection between the probe and the last).
// 4. The bisection keeps a low and a high index whose elements bracket k. When the search
//    started from the last index found, its first probe is that index's neighbour on k's
//    side, so the next or previous key of the last one found costs three comparisons. Then
//    it probes the midpoints of a bisection of the whole map that fall inside the bracket,
//    skipping the others without a comparison, until high - low is 1. From the middle probe
//    these are (low + high) / 2 at each step; from the last index found they keep lookups of
//    unrelated keys on the same first elements, which stay in the processor's cache, where
//    midpoints of the bracket would be new memory at every step of every lookup.
// 5. A miss: k belongs at the high index of the bracket (Find gives -1, FindOrInsert inserts
//    there).
// A lookup of the key last found costs one comparison.
//
// Thread-safety: none, not even for concurrent const use (see VAssociative).

#include "foundation/VAssociative.h"

template <class Pair>
class VSortedMap : public VAssociative<Pair> {
  using Base = VAssociative<Pair>;

 public:
  using typename Base::KeyType;

 protected:
  using typename Base::Place;

  Place Locate(const KeyType& key) const override {
    const unsigned int count = this->Count();
    if (count == 0) return {0, false};
    unsigned int probe;
    const bool fromLast = this->LastFound(probe);
    if (!fromLast) probe = (count - 1) / 2;
    int order = Compare(key, probe);
    if (order == 0) return {probe, true};
    if (order < 0) {
      if (probe == 0) return {0, false};
      order = Compare(key, 0);
      if (order <= 0) return {0, order == 0};
      return Bisect(key, 0, probe, fromLast ? probe - 1 : kNoNeighbour);
    }
    const unsigned int last = count - 1;
    if (probe == last) return {count, false};
    order = Compare(key, last);
    if (order >= 0) return {order == 0 ? last : count, order == 0};
    return Bisect(key, probe, last, fromLast ? probe + 1 : kNoNeighbour);
  }

 private:
  int Compare(const KeyType& key, unsigned int position) const { return this->KeyCompare(key, this->KeyAt(position)); }

  static constexpr unsigned int kNoNeighbour = ~0u;

  // Bisection between low and high, whose elements bracket the key (strictly inside the first
  // and last elements). The neighbour of the last index found on the key's side, when there
  // is one strictly inside the bracket, is probed first. The other probes follow the
  // bisection of the whole map, skipping (without a comparison) the midpoints outside the
  // bracket: lookups of unrelated keys then share their first probes, which stay in the
  // processor's cache.
  Place Bisect(const KeyType& key, unsigned int low, unsigned int high, unsigned int neighbour) const {
    if (neighbour != kNoNeighbour && neighbour > low && neighbour < high) {
      const int order = Compare(key, neighbour);
      if (order == 0) return {neighbour, true};
      if (order < 0) {
        high = neighbour;
      } else {
        low = neighbour;
      }
    }
    unsigned int wholeLow = 0;
    unsigned int wholeHigh = this->Count() - 1;
    while (high - low > 1) {
      const unsigned int probe = wholeLow + (wholeHigh - wholeLow) / 2;
      if (probe <= low) {
        wholeLow = probe;
        continue;
      }
      if (probe >= high) {
        wholeHigh = probe;
        continue;
      }
      const int order = Compare(key, probe);
      if (order == 0) return {probe, true};
      if (order < 0) {
        high = wholeHigh = probe;
      } else {
        low = wholeLow = probe;
      }
    }
    return {high, false};
  }
};
