/*
 * Blocks on the manager's file threads one after another, in map order; the two public waits share
 * this walk and differ only in the call their lambda makes.
 */
#include "indexing/VIxManagerTestHook.h"

#include "indexing/VIxFileThread.h"
#include "platform/mfc/CSingleLock.h"

template <class Wait>
void VIxManagerTestHook::ForEachFileThread(VIxManager& manager, Wait&& wait) {
  // Held across the whole walk, so no dictionary close on another thread can delete a file thread
  // or shift positions while a wait blocks.
  CSingleLock hold(&manager.m_Guard, TRUE);
  for (unsigned int i = 0; i < manager.m_Threads.Count(); ++i) {
    VIxFileThread* thread = manager.m_Threads.ValueAt(i);
    if (!thread->IsDelivering()) wait(*thread);
  }
}

void VIxManagerTestHook::WaitUntilStarted(VIxManager& manager) {
  ForEachFileThread(manager, [](VIxFileThread& thread) { thread.WaitUntilStarted(); });
}

void VIxManagerTestHook::WaitUntilDone(VIxManager& manager) {
  ForEachFileThread(manager, [](VIxFileThread& thread) { thread.WaitUntilDone(); });
}
