/*
 * A guarded pair of flags and a manual-reset event let Stop pursue a marked key creation until the
 * engine takes the stop or the creation ends.
 */
#include "indexing/VIxBuildStop.h"

#include "platform/mfc/CSingleLock.h"
#include "sources/VIxBtrvFile.h"

namespace {

// Between two asks of a creation that has not reached the engine's build yet.
constexpr DWORD kAskAgain = 1;

}  // namespace

VIxBuildStop::Creation::Creation(VIxBuildStop& stop) : m_Stop(stop) {
  CSingleLock hold(&m_Stop.m_Guard, TRUE);
  // Test and mark share one hold of the guard, so Stop either prevents this creation or finds it
  // marked.
  m_bAllowed = !m_Stop.m_bAsked;
  if (!m_bAllowed) return;
  m_Stop.m_bCreating = true;
  m_Stop.m_CreationOver.ResetEvent();
}

VIxBuildStop::Creation::~Creation() {
  if (!m_bAllowed) return;
  {
    CSingleLock hold(&m_Stop.m_Guard, TRUE);
    m_Stop.m_bCreating = false;
  }
  m_Stop.m_CreationOver.SetEvent();
}

void VIxBuildStop::Stop() {
  {
    CSingleLock hold(&m_Guard, TRUE);
    m_bAsked = true;
  }
  while (IsCreating()) {
    if (VIxBtrvFile::StopBuild(m_Path)) return;
    // The wait doubles as the pause between two asks.
    if (m_CreationOver.Lock(kAskAgain)) return;
  }
}

bool VIxBuildStop::IsAsked() {
  CSingleLock hold(&m_Guard, TRUE);
  return m_bAsked;
}

bool VIxBuildStop::IsCreating() {
  CSingleLock hold(&m_Guard, TRUE);
  return m_bCreating;
}
