#include "platform/mfc/CWinThread.h"

#include <pthread.h>

#include "platform/win32/Win32Errors.h"

void* CWinThread::Run(void* self) {
  CWinThread* thread = static_cast<CWinThread*>(self);
  thread->proc_(thread->param_);
  delete thread;
  return nullptr;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD createFlags,
                           LPVOID /*security: no access control here*/) {
  if (proc == nullptr || priority != THREAD_PRIORITY_NORMAL || stackSize != 0 || createFlags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  CWinThread* thread = new CWinThread(proc, param);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // The id goes to a local: once started, the thread may delete its object at any moment.
  pthread_t id;
  int failure = pthread_create(&id, &attributes, &CWinThread::Run, thread);
  pthread_attr_destroy(&attributes);
  if (failure != 0) {
    delete thread;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return thread;
}
