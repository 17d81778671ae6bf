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
// 4. The bisection keeps a low and a high index whose elements bracket k and probes
//    (low + high) / 2 while high - low is above 1; when it starts from the last index found,
//    its first probe is that index's neighbour on k's side instead, so the next or previous
//    key of the last one found costs three comparisons.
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
      return Bisect(key, 0, probe, fromLast ? probe - 1 : (probe / 2));
    }
    const unsigned int last = count - 1;
    if (probe == last) return {count, false};
    order = Compare(key, last);
    if (order >= 0) return {order == 0 ? last : count, order == 0};
    return Bisect(key, probe, last, fromLast ? probe + 1 : probe + (last - probe) / 2);
  }

 private:
  int Compare(const KeyType& key, unsigned int position) const { return this->KeyCompare(key, this->KeyAt(position)); }

  // Bisection between low and high, whose elements bracket the key, starting at `first`
  // (strictly between them when high - low is above 1).
  Place Bisect(const KeyType& key, unsigned int low, unsigned int high, unsigned int first) const {
    unsigned int probe = first;
    while (high - low > 1) {
      const int order = Compare(key, probe);
      if (order == 0) return {probe, true};
      if (order < 0) {
        high = probe;
      } else {
        low = probe;
      }
      probe = low + (high - low) / 2;
    }
    return {high, false};
  }
};
