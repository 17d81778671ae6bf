#pragma once
// VSortedMap<Pair>: a VAssociative whose elements are kept in key order (KeyCompare), found
// by bisection.
//
// The search for a key k:
// 1. An empty map: k belongs at 0.
// 2. From the last index found p, when there is one: k is compared with element p (equal:
//    found), then with p's neighbour on k's side, p + 1 or p - 1 (equal: found; on p's side
//    of it: k belongs between the two). Past the neighbour, the search goes on as in 3 from
//    the neighbour. A lookup of the key last found costs one comparison, of the next or
//    previous key two.
// 3. Without a last index, the first probe is the middle element, (count - 1) / 2; equal:
//    found. Smaller: unless the probe is index 0, k is compared with element 0 (smaller: k
//    belongs at 0; equal: found at 0; greater: bisection between 0 and the probe). Greater:
//    unless the probe is the last element, k is compared with it (greater: k belongs at the
//    end; equal: found there; smaller: bisection between the probe and the last).
// 4. The bisection keeps a low and a high index whose elements bracket k. It probes the
//    midpoints of a bisection of the whole map that fall inside the bracket, skipping the
//    others without a comparison, until high - low is 1. From the middle probe these are
//    (low + high) / 2 at each step; from the last index found they keep lookups of
//    unrelated keys on the same first elements, which stay in the processor's cache, where
//    midpoints of the bracket would be new memory at every step of every lookup.
// 5. A miss: k belongs at the high index of the bracket (Find gives -1, FindOrInsert inserts
//    there).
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
    return Search(key, [this](const KeyType& a, const KeyType& b) { return this->KeyCompare(a, b); });
  }

  // The search above with `order` (int(const KeyType&, const KeyType&)) called directly: a
  // class whose order is known at compile time overrides Locate with it and saves a virtual
  // call per comparison.
  template <class Order>
  Place Search(const KeyType& key, Order order) const {
    return Searcher<Order>{*this, order, key}.Locate();
  }

 private:
  // One search: the map, its order and the key sought.
  template <class Order>
  struct Searcher {
    const VSortedMap& map;
    Order order;
    const KeyType& key;

    Place Locate() const {
      const unsigned int count = map.Count();
      if (count == 0) return {0, false};
      unsigned int probe;
      if (map.LastFound(probe)) return FromLastFound(probe);
      probe = (count - 1) / 2;
      const int found = Compare(probe);
      if (found == 0) return {probe, true};
      return found < 0 ? Below(probe) : Above(probe);
    }

    int Compare(unsigned int position) const { return order(key, map.KeyAt(position)); }

    // A walk through the keys in order asks next for the key beyond `found`. The element three
    // places on, and what the key two places on reads (PrefetchKey: a Chaine's text), are
    // fetched now, so that the comparisons of the next lookups find them in the cache: elements
    // and their texts lie in insertion order, not key order. Inlined by force: a call holding
    // only prefetches has no effect the compiler must keep, and it drops the call.
    [[gnu::always_inline]] void FetchAhead(unsigned int found, bool forward) const {
      const long long count = map.Count();
      const long long step = forward ? 1 : -1;
      const long long third = found + 3 * step;
      const long long second = found + 2 * step;
      if (third >= 0 && third < count) __builtin_prefetch(&map.KeyAt(unsigned(third)));
      if (second >= 0 && second < count) PrefetchKey(map.KeyAt(unsigned(second)));
    }

    // Step 2: the last index found, then its neighbour on the key's side.
    Place FromLastFound(unsigned int last) const {
      int found = Compare(last);
      if (found == 0) return {last, true};
      if (found > 0) {
        if (last + 1 == map.Count()) return {last + 1, false};
        found = Compare(last + 1);
        if (found <= 0) {
          FetchAhead(last + 1, true);
          return {last + 1, found == 0};
        }
        return Above(last + 1);
      }
      if (last == 0) return {0, false};
      found = Compare(last - 1);
      if (found >= 0) {
        FetchAhead(last - 1, false);
        return {found == 0 ? last - 1 : last, found == 0};
      }
      return Below(last - 1);
    }

    // The key sorts before the element at `high`: element 0 is checked, then the bisection.
    Place Below(unsigned int high) const {
      if (high == 0) return {0, false};
      const int found = Compare(0);
      if (found <= 0) return {0, found == 0};
      return Bisect(0, high);
    }

    // The key sorts after the element at `low`: the last element is checked, then the
    // bisection.
    Place Above(unsigned int low) const {
      const unsigned int last = map.Count() - 1;
      if (low == last) return {last + 1, false};
      const int found = Compare(last);
      if (found >= 0) return {found == 0 ? last : last + 1, found == 0};
      return Bisect(low, last);
    }

    // Bisection between low and high, whose elements bracket the key (strictly inside the
    // first and last elements). The probes follow the bisection of the whole map, skipping
    // (without a comparison) the midpoints outside the bracket: lookups of unrelated keys
    // then share their first probes, which stay in the processor's cache.
    Place Bisect(unsigned int low, unsigned int high) const {
      unsigned int wholeLow = 0;
      unsigned int wholeHigh = map.Count() - 1;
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
        const int found = Compare(probe);
        if (found == 0) return {probe, true};
        if (found < 0) {
          high = wholeHigh = probe;
        } else {
          low = wholeLow = probe;
        }
      }
      return {high, false};
    }
  };
};
