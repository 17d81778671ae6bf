/*
 * Set comparisons walk one set and search the other linearly through ExistsSameAs or
 * ExistsStrongerThan, so their cost grows with the product of the two counts. Queries that return
 * a set fill a new one with copies and leave both operands unchanged. The key-number operations
 * instead change this set's indexes in place, treating a negative number as not numbered.
 */
#include "model/VIxIndexSet.h"

VIxIndexSet::VIxIndexSet() noexcept = default;
VIxIndexSet::VIxIndexSet(const VIxIndexSet& other) noexcept = default;
VIxIndexSet& VIxIndexSet::operator=(const VIxIndexSet& other) noexcept = default;
VIxIndexSet::~VIxIndexSet() = default;

void VIxIndexSet::Add(const VIxIndex& index) noexcept { m_Indexes.Add(index); }

void VIxIndexSet::Reset() noexcept { m_Indexes.RemoveAll(); }

unsigned int VIxIndexSet::SegmentsCount() const noexcept {
  unsigned int total = 0;
  for (const VIxIndex& index : m_Indexes) total += index.Count();
  return total;
}

bool VIxIndexSet::IsSameAs(const VIxIndexSet& other) const noexcept {
  // Without this test (A, B) would equal (A), because the loop only looks for the other set's
  // indexes here.
  if (m_Indexes.Count() != other.m_Indexes.Count()) return false;
  for (const VIxIndex& index : other.m_Indexes) {
    if (ExistsSameAs(index) == nullptr) return false;
  }
  return true;
}

bool VIxIndexSet::IsStrongerThan(const VIxIndexSet& other) const noexcept {
  for (const VIxIndex& index : other.m_Indexes) {
    if (ExistsStrongerThan(index) == nullptr) return false;
  }
  return true;
}

const VIxIndex* VIxIndexSet::ExistsSameAs(const VIxIndex& index) const noexcept {
  for (const VIxIndex& mine : m_Indexes) {
    if (mine.IsSameAs(index)) return &mine;
  }
  return nullptr;
}

const VIxIndex* VIxIndexSet::ExistsStrongerThan(const VIxIndex& index) const noexcept {
  for (const VIxIndex& mine : m_Indexes) {
    if (mine.IsStrongerThan(index)) return &mine;
  }
  return nullptr;
}

VIxIndexSet VIxIndexSet::GetStrongerThan(const VIxIndex& index) const noexcept {
  VIxIndexSet stronger;
  for (const VIxIndex& mine : m_Indexes) {
    if (mine.IsStrongerThan(index)) stronger.Add(mine);
  }
  return stronger;
}

VIxIndexSet VIxIndexSet::GetMissingIndexesIn(const VIxIndexSet& other) const noexcept {
  VIxIndexSet missing;
  for (const VIxIndex& mine : m_Indexes) {
    if (other.ExistsStrongerThan(mine) == nullptr) missing.Add(mine);
  }
  return missing;
}

VIxIndexSet VIxIndexSet::GetExtraIndexesIn(const VIxIndexSet& other) const noexcept {
  VIxIndexSet extra;
  for (const VIxIndex& theirs : other.m_Indexes) {
    if (ExistsSameAs(theirs) == nullptr) extra.Add(theirs);
  }
  return extra;
}

void VIxIndexSet::SetMandatory(short count) noexcept {
  for (VIxIndex& index : m_Indexes) {
    if (index.KeyNumber() >= 0 && index.KeyNumber() < count) index.SetMandatory();
  }
}

void VIxIndexSet::SetMandatoryFrom(const VIxIndexSet& from) noexcept {
  // Starting at -1 keeps mandatory indexes without a number from counting. If the mandatory ones
  // in the source hold 0 and 2, the highest is 2, and indexes numbered 0, 1 and 2 here become
  // mandatory, even if the source's number 1 is not.
  short highest = -1;
  for (const VIxIndex& index : from.m_Indexes) {
    if (index.IsMandatory() && index.KeyNumber() > highest) highest = index.KeyNumber();
  }
  if (highest < 0) return;
  for (VIxIndex& index : m_Indexes) {
    if (index.KeyNumber() >= 0 && index.KeyNumber() <= highest) index.SetMandatory();
  }
}

void VIxIndexSet::AffectKeyNumbersFrom(const VIxIndexSet& from) noexcept {
  for (const VIxIndex& source : from.m_Indexes) {
    if (source.KeyNumber() < 0) continue;
    // The walk goes on after a match, so equal indexes in this set all take the same number.
    for (VIxIndex& index : m_Indexes) {
      if (index.IsSameAs(source)) {
        index.SetMandatory();
        index.SetKeyNumber(source.KeyNumber());
      }
    }
  }
  // An int, because 32767 + 1 does not fit a short. Source numbers 0, 1 and 4 give 5, so two
  // unnumbered indexes take 5 and 6; the gap at 2 and 3 is not filled.
  int next = 0;
  for (const VIxIndex& source : from.m_Indexes) {
    if (source.KeyNumber() >= next) next = source.KeyNumber() + 1;
  }
  for (VIxIndex& index : m_Indexes) {
    if (index.IsMandatory() || index.KeyNumber() != -1) continue;
    if (next <= 32767) index.SetKeyNumber(static_cast<short>(next));
    ++next;
  }
}

void VIxIndexSet::Drop(const VIxIndex& index) noexcept {
  // `index` may be an index of this set (FromPos, ExistsSameAs): keep a copy of it, as the walk
  // removes the element it refers to.
  const VIxIndex dropped = index;
  // Going backwards, a removal shifts only positions already visited, so no index is skipped.
  // Testing before decrementing also ends the unsigned count correctly at zero, including for an
  // empty set.
  for (unsigned int position = m_Indexes.Count(); position-- > 0;) {
    if (m_Indexes[position].IsSameAs(dropped)) m_Indexes.RemoveAt(position);
  }
}
