#include "coordination/VIxIndexStamp.h"

#include "coordination/VIxLock.h"
#include "sources/VIxPath.h"

namespace {

const char* const kSection = "Stamp";

VTimeStamp Now() {
  VTimeStamp now;
  now.Set(VTimeStamp::eNow);
  return now;
}

}  // namespace

VIxIndexStamp::VIxIndexStamp(const Chaine& btrvPath) noexcept
    : m_StampPath(VIxPath::StampFileOf(btrvPath)), m_Zone(VTimeZone::kUtcId) {
  Open();
}

VIxIndexStamp::~VIxIndexStamp() { Close(); }

bool VIxIndexStamp::Open() noexcept {
  if (m_File.m_IsOpen) return true;
  if (m_StampPath.IsEmpty()) return false;
  m_File.m_FileName = m_StampPath;
  // A stamp is a hint for eviction, written back at most once a second by each Get: the
  // application's thread does not wait for the disk to hold it.
  m_File.m_DurableWriteBack = false;
  return m_File.Open(false, false);
}

bool VIxIndexStamp::Close() noexcept { return m_File.Close(); }

bool VIxIndexStamp::IsOpen() const noexcept { return m_File.m_IsOpen; }

// A later line of a name an earlier line has is never what a reader by name sees: it is
// passed over (VIniFile finds names without regard to case, the first of two equal ones).
template <class Visit>
void VIxIndexStamp::ForEachStamp(Visit&& visit) const {
  const VIniFile& file = m_File;
  file.Section(kSection).ForEachDistinctLine(
      [&](const Chaine& name, const Chaine& value) { visit(name, ReadStamp(value)); });
}

VTimeStamp VIxIndexStamp::ReadStamp(const Chaine& value) const {
  VTimeStamp stamp;
  stamp.ParseIso8601(value, m_Zone);
  return stamp;
}

bool VIxIndexStamp::IsValid() const noexcept {
  if (!IsOpen()) return false;
  const VTimeStamp now = Now();
  bool valid = true;
  ForEachStamp([&](const Chaine&, VTimeStamp stamp) {
    // A stamp 29 minutes ahead (0.483 hour) counts as 0 and passes; one 30 minutes ahead counts as
    // -1 and fails.
    if ((now - stamp).WholeCount(VTimeStamp::eHour) <= -1) valid = false;
  });
  return valid;
}

bool VIxIndexStamp::MakeValid(VIxLock* lock, DDicoHandler* handler) noexcept {
  if (IsValid()) return true;
  // IsValid is also false for a closed file, which has nothing to erase, hence the second look at
  // IsOpen.
  if (!IsOpen() || lock == nullptr || !lock->LockFolder(handler)) return false;
  RemoveAllStamps();
  lock->UnlockFolder();
  return true;
}

void VIxIndexStamp::SetStamp(const VIxIndex& index) noexcept {
  const VTimeStamp now = Now();
  if (!IsValid() || index.IsMandatory()) return;
  m_File.Section(kSection).NamedLine(index.Encode()) = now.FormatIso8601(m_Zone);
}

void VIxIndexStamp::RemoveStamp(const VIxIndex& index) noexcept {
  // Section on a non-const file can add a missing section, so HasSection is asked first.
  if (!IsValid() || !m_File.HasSection(kSection)) return;
  m_File.Section(kSection).RemoveLine(index.Encode());
}

void VIxIndexStamp::RemoveAllStamps() noexcept {
  // Asks for an open file, not a valid one, because MakeValid calls this exactly when the stamps
  // are invalid.
  if (!IsOpen() || !m_File.HasSection(kSection)) return;
  m_File.Section(kSection).Clean();
}

bool VIxIndexStamp::GetOldestIndex(VIxIndex& oldest, const VIxIndexSet& indexes) const noexcept {
  if (!IsValid()) return false;
  const VTimeStamp now = Now();
  std::int64_t best = 0;
  const VIxIndex* chosen = nullptr;
  ForEachStamp([&](const Chaine& name, VTimeStamp stamp) {
    // Flags start false, as Encode leaves them out when false: a unique, not modifiable index
    // ("CODE") decodes back to itself.
    VIxIndex decoded(false, false);
    decoded.Decode(name);
    const VIxIndex* candidate = indexes.ExistsSameAs(decoded);
    if (candidate == nullptr || candidate->IsMandatory()) return;
    const std::int64_t days = (now - stamp).WholeCount(VTimeStamp::eDay);
    // The strict comparison keeps the earlier line: ages of 3, 5 and 5 days choose the second
    // line. An unreadable value, read as the null stamp, gives a huge age and so goes first.
    if (days >= 1 && days > best) {
      best = days;
      chosen = candidate;
    }
  });
  if (chosen == nullptr) return false;
  // Copied only after the walk, so `oldest` keeps its value when nothing qualifies.
  oldest = *chosen;
  return true;
}
