#pragma once
// VPair<K, V>: one element of an associative container: a key and its value.
//
// A plain aggregate: VPair<Chaine, int>{"CLIENT", 3}. Through a map, change the value only;
// changing the key of an element in place breaks the map's order.
//
// Thread-safety: as K and V; a pair holds nothing else.

template <class K, class V>
struct VPair {
  using KeyType = K;
  using ValueType = V;

  K key;
  V value;
};
