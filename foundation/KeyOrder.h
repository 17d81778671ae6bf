#pragma once
// CompareKeys: the order of the keys of the associative containers (VAssociative,
// VSortedMap, FSortedMap): negative, zero or positive as a sorts before, with or after b.
//
// Orders given here:
// - integers, characters and enumerations: numerically;
// - pointers: by address (a const char* key is an address, not a text);
// - Chaine: byte by byte as unsigned values up to the first zero byte; case matters.
//
// A key type supplies its own order by declaring, beside the type, a free function
//
//   int CompareKeys(const MyKey& a, const MyKey& b) noexcept;
//
// The containers call CompareKeys unqualified, so that function is found by argument-
// dependent lookup wherever the container is used (MiniString declares its order so). Keep
// it inline in the key's header when lookups should be fast. A container class may also
// impose an order of its own whatever the key type (FDictionnary, FDictionnaryNoCase).
//
// The overloads here are constrained templates: a key type only matches the one written for
// it, never another through a conversion (Chaine converts to const char*, which would
// otherwise compare by address).

#include <concepts>
#include <cstring>
#include <functional>
#include <type_traits>

class Chaine;

template <class T>
  requires std::is_arithmetic_v<T> || std::is_enum_v<T>
constexpr int CompareKeys(T a, T b) noexcept { return (b < a) - (a < b); }

template <class T>
int CompareKeys(T* a, T* b) noexcept {
  const std::less<T*> before;
  return before(b, a) - before(a, b);
}

// The first bytes are compared inline: most comparisons of a bisection end there, without the
// cost of a call.
template <class C>
  requires std::same_as<C, Chaine>
int CompareKeys(const C& a, const C& b) noexcept {
  const auto* x = reinterpret_cast<const unsigned char*>(static_cast<const char*>(a));
  const auto* y = reinterpret_cast<const unsigned char*>(static_cast<const char*>(b));
  if (*x != *y) return int(*x) - int(*y);
  return std::strcmp(reinterpret_cast<const char*>(x), reinterpret_cast<const char*>(y));
}

// PrefetchKey: asks the processor to fetch what comparing `key` will read, ahead of the
// comparison (the sorted maps call it during a walk through their keys in order). Keys held
// by value need nothing; a Chaine's text lies elsewhere in the heap. A key type whose
// comparison reads memory of its own may declare an overload beside its CompareKeys, inlined
// by force: the compiler drops a call that holds only prefetches.
template <class K>
[[gnu::always_inline]] inline void PrefetchKey(const K&) noexcept {}

template <class C>
  requires std::same_as<C, Chaine>
[[gnu::always_inline]] inline void PrefetchKey(const C& key) noexcept {
  __builtin_prefetch(static_cast<const char*>(key));
}
