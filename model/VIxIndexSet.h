#pragma once
// The ordered indexes of one data file as one source sees them (the file's keys, a descriptor
// file, the dictionary), and the set algebra the indexing flows rest on: equal or stronger
// index present, indexes missing from or extra to another set, key numbers that requested
// indexes take in the file, system indexes that must not be dropped.
//
// "Same" and "stronger" are VIxIndex::IsSameAs and VIxIndex::IsStrongerThan. Order is
// insertion order; no operation reorders; a set may hold equal indexes.
//
// Thread-safety: one thread at a time. Copies share storage until one changes and even const
// operations may touch that shared bookkeeping, so a copy sharing storage is not safe to use
// concurrently with the original.
//
// No operation lets an exception out of the library: running out of memory ends the process,
// as it does for Chaine.

#include "foundation/PTableau.h"
#include "model/VIxExport.h"
#include "model/VIxIndex.h"

class VIX_EXPORT VIxIndexSet {
 public:
  VIxIndexSet() noexcept;
  VIxIndexSet(const VIxIndexSet& other) noexcept;
  VIxIndexSet& operator=(const VIxIndexSet& other) noexcept;
  virtual ~VIxIndexSet();

  // Appends a copy, without looking for an equal index.
  void Add(const VIxIndex& index) noexcept;
  unsigned int Count() const { return m_Indexes.Count(); }
  // The index at `pos`; `pos` must be below Count().
  const VIxIndex& FromPos(unsigned int pos) const { return m_Indexes[pos]; }
  void Reset() noexcept;
  // The sum of the indexes' segment counts.
  unsigned int SegmentsCount() const noexcept;

  // Same count, and every index of `other` has a same index here. Repetitions are not matched
  // one to one, so the comparison is not symmetric: (A, B) against (A, A) is true, (A, A)
  // against (A, B) is false.
  bool IsSameAs(const VIxIndexSet& other) const noexcept;
  // Every index of `other` has a stronger index here; true against an empty set.
  bool IsStrongerThan(const VIxIndexSet& other) const noexcept;
  bool operator==(const VIxIndexSet& other) const noexcept { return IsSameAs(other); }

  // The first index, in order, that is the same as (stronger than) `index`, or null. The
  // pointer stays valid until the set next changes.
  const VIxIndex* ExistsSameAs(const VIxIndex& index) const noexcept;
  const VIxIndex* ExistsStrongerThan(const VIxIndex& index) const noexcept;
  // Copies of every index stronger than `index`, in order.
  VIxIndexSet GetStrongerThan(const VIxIndex& index) const noexcept;
  // Copies of this set's indexes, in order, for which `other` holds no stronger index.
  VIxIndexSet GetMissingIndexesIn(const VIxIndexSet& other) const noexcept;
  // Copies of `other`'s indexes, in its order, for which this set holds no same index.
  VIxIndexSet GetExtraIndexesIn(const VIxIndexSet& other) const noexcept;

  // Marks mandatory every index whose key number lies in [0, count).
  void SetMandatory(short count) noexcept;
  // With K the highest key number of the mandatory numbered indexes of `from`, marks
  // mandatory every index whose key number lies in [0, K]; nothing when `from` has none.
  void SetMandatoryFrom(const VIxIndexSet& from) noexcept;
  // Gives each index the key number it has, or will have, in the file `from` describes:
  // 1. an index the same as a numbered index of `from` becomes mandatory and takes that
  //    number (the last match in `from`'s order wins);
  // 2. with M the highest key number in `from` (-1 when none), each index that is neither
  //    mandatory nor numbered takes the next of M + 1, M + 2, ... in order; a number above
  //    32767 is not given (the index keeps -1) though the count goes on.
  // Mandatory indexes without a number stay at -1; numbered ones that match nothing keep
  // their number; new numbers are not checked against numbers already in this set.
  void AffectKeyNumbersFrom(const VIxIndexSet& from) noexcept;
  // Removes every index the same as `index`; the others keep their order.
  void Drop(const VIxIndex& index) noexcept;

 private:
  PTableau<VIxIndex> m_Indexes;
};
