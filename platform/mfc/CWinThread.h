#pragma once
// Worker threads. AfxBeginThread starts a thread that runs `proc(param)` at normal priority
// with the default stack, at once (never suspended). The CWinThread it returns stands for the
// thread while it runs and deletes itself when the thread ends: the caller may drop the pointer,
// and must not use it once the thread may have ended. The thread is detached; its end is
// awaited, where needed, through an object the function itself signals (a CEvent).
//
// Thread-safety: AfxBeginThread may be called from any thread.

#include "platform/win32/Win32Types.h"

using AFX_THREADPROC = UINT (*)(LPVOID);

inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr DWORD CREATE_SUSPENDED = 0x4;

class CWinThread {
 public:
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

 private:
  friend CWinThread* AfxBeginThread(AFX_THREADPROC, LPVOID, int, UINT, DWORD, LPVOID);
  CWinThread(AFX_THREADPROC proc, LPVOID param) : proc_(proc), param_(param) {}
  ~CWinThread() = default;
  static void* Run(void* self);

  AFX_THREADPROC proc_;
  LPVOID param_;
};

// Null, with the last error set, when the thread cannot be started: ERROR_INVALID_PARAMETER
// for a null function or for anything but normal priority, a zero stack size (the default),
// no creation flags; ERROR_NOT_ENOUGH_MEMORY when the system refuses a thread.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0, LPVOID security = nullptr);
