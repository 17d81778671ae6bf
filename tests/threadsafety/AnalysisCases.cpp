// Uses of the project's annotated locks, compiled one case at a time with clang's
// -Wthread-safety (tests/threadsafety/CMakeLists.txt): ANALYSIS_CASE_SOUND holds only correct
// uses, which must compile without a word; every other case holds one fault, which the
// analysis must report. A case that stops being reported means an annotation stopped working.

#include <condition_variable>

#include "foundation/ThreadAnnotations.h"
#include "foundation/VMutex.h"
#include "foundation/VPSRegistry.h"
#include "indexing/VIxFlagScope.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/mfc/CCriticalSection.h"
#include "platform/mfc/CSingleLock.h"
#include "platform/win32/Win32CriticalSection.h"
#include "sources/VIxHandlerLock.h"

namespace {

// Pairs each kind of lock with data that only that lock opens: holding section gives no right to
// byRaw or byMutex.
struct Guarded {
  CCriticalSection section;
  int bySection GUARDED_BY(section) = 0;
  bool flagged GUARDED_BY(section) = false;
  CRITICAL_SECTION raw;
  int byRaw GUARDED_BY(raw) = 0;
  VMutex mutex;
  int byMutex GUARDED_BY(mutex) = 0;
  std::condition_variable changed;
  // Tells the analysis that g.Mutex() and g.mutex are the same lock; MutexThroughAccessor locks by
  // one name and waits by the other.
  VMutex& Mutex() RETURN_CAPABILITY(mutex) { return mutex; }
};

#if defined(ANALYSIS_CASE_SOUND)
void HeldAtOnce(Guarded& g) {
  CSingleLock hold(&g.section, TRUE);
  ++g.bySection;
}
// The hold starts empty, so the analysis must follow it through Lock, Unlock and a timed Lock,
// whose success counts only in the true branch.
void TakenLater(Guarded& g) {
  CSingleLock hold(&g.section);
  hold.Lock();
  ++g.bySection;
  hold.Unlock();
  if (hold.Lock(10)) ++g.bySection;
}
void SectionCalls(Guarded& g) {
  g.section.Lock();
  ++g.bySection;
  g.section.Unlock();
  // A failed timed Lock holds nothing, so this early return owes no Unlock.
  if (!g.section.Lock(10)) return;
  ++g.bySection;
  g.section.Unlock();
}
void RawSection(Guarded& g) {
  EnterCriticalSection(&g.raw);
  ++g.byRaw;
  LeaveCriticalSection(&g.raw);
}
void Mutex(Guarded& g) {
  VMutex::Hold hold(g.mutex);
  ++g.byMutex;
}
// Wait is called with the mutex held and must leave it held, or the next test of byMutex and the
// decrement would be reported.
void MutexThroughAccessor(Guarded& g) {
  VMutex::Hold hold(g.Mutex());
  while (g.byMutex == 0) g.mutex.Wait(g.changed);
  --g.byMutex;
}
bool Registry(VPSRegistry& registry) {
  registry.Lock();
  const bool found = registry.Exists("name");
  registry.Unlock();
  return found;
}
bool Dictionary(const DDicoHandler& handler) {
  handler.Lock(1);
  const bool found = handler.FindItem(1) != nullptr;
  handler.UnLock(1);
  return found;
}
// REQUIRES passes the duty to the caller, so the body may call FindItem without locking.
void NeedsDictionary(const DDicoHandler& handler) REQUIRES(handler) { handler.FindItem(1); }
void DictionaryHeld(const DDicoHandler& handler) {
  // The scope takes a pointer, yet the analysis must match it to the reference passed on below.
  VIxHandlerLock hold(&handler);
  NeedsDictionary(handler);
}
void FlagScopeHeld(Guarded& g) {
  CSingleLock hold(&g.section, TRUE);
  // Declared after hold, so it is destroyed first, while section is still held.
  VIxFlagScope marked(g.flagged);
}
#elif defined(ANALYSIS_CASE_UNGUARDED_WRITE)
void Fault(Guarded& g) { ++g.bySection; }
#elif defined(ANALYSIS_CASE_WRITE_BEFORE_LOCK)
void Fault(Guarded& g) {
  // Without TRUE the constructor takes no lock, so the write below is unguarded although a hold
  // exists.
  CSingleLock hold(&g.section);
  ++g.bySection;
}
#elif defined(ANALYSIS_CASE_WRITE_AFTER_UNLOCK)
void Fault(Guarded& g) {
  CSingleLock hold(&g.section, TRUE);
  hold.Unlock();
  ++g.bySection;
}
#elif defined(ANALYSIS_CASE_UNCHECKED_PROBE)
void Fault(Guarded& g) {
  // The result is dropped, so the analysis cannot take the section as held for the write or the
  // Unlock.
  g.section.Lock(10);
  ++g.bySection;
  g.section.Unlock();
}
#elif defined(ANALYSIS_CASE_RAW_SECTION_KEPT)
// The function ends with raw still held, which nothing in its signature announces.
void Fault(Guarded& g) { EnterCriticalSection(&g.raw); }
#elif defined(ANALYSIS_CASE_MUTEX_UNGUARDED)
void Fault(Guarded& g) { ++g.byMutex; }
#elif defined(ANALYSIS_CASE_WAIT_UNHELD)
// Waiting itself needs the mutex, even where no guarded data is touched.
void Fault(Guarded& g) { g.mutex.Wait(g.changed); }
#elif defined(ANALYSIS_CASE_REGISTRY_UNLOCKED)
bool Fault(VPSRegistry& registry) { return registry.Exists("name"); }
#elif defined(ANALYSIS_CASE_DICTIONARY_NOT_HELD)
void NeedsDictionary(const DDicoHandler& handler) REQUIRES(handler) { handler.FindItem(1); }
void Fault(const DDicoHandler& handler) { NeedsDictionary(handler); }
#elif defined(ANALYSIS_CASE_DICTIONARY_KEPT_ON_RETURN)
bool Fault(const DDicoHandler& handler) {
  handler.Lock(1);
  // Only this path returns with the dictionary locked; the path through UnLock is balanced.
  if (handler.FindItem(1) == nullptr) return false;
  handler.UnLock(1);
  return true;
}
#elif defined(ANALYSIS_CASE_FLAG_SCOPE_UNHELD)
// Handing over a reference to flagged counts as a use of it, though this function never reads or
// writes it directly.
void Fault(Guarded& g) { VIxFlagScope marked(g.flagged); }
#else
#error "no ANALYSIS_CASE_ given"
#endif

}  // namespace
