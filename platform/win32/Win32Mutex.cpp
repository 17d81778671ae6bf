/*
 * Implements named mutexes as robust POSIX mutexes stored in the content of a NamedObject.
 * CreateMutexA opens or creates that object, maps its content and wraps both in a MutexObject,
 * which is registered as the handle. Waits and releases then work directly on the mapped mutex,
 * and destroying the MutexObject gives up the mapping and the named object's handle count.
 */
#include "platform/win32/Win32Mutex.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "platform/win32/SystemCalls.h"
#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32NamedObject.h"

namespace {

// Called by NamedObject while the object still has only its temporary name, so no other opener
// meets a half-built mutex.
bool InitialiseMutex(void* content, std::size_t) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  bool ready = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
               pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
               pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
               pthread_mutex_init(static_cast<pthread_mutex_t*>(content), &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ready;
}

// Deadlines are on the monotonic clock: a wall clock that is set back or forward (by hand or
// by time synchronisation) neither stretches nor cuts a wait short.
timespec DeadlineAfter(DWORD milliseconds) noexcept {
  timespec deadline;
  SystemCalls::ClockGettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  // The nanoseconds must stay below one second for the deadline to be valid. Waiting 1500 ms from
  // 10.7 s gives 11 s and 1200000000 ns, carried over to 12 s and 200000000 ns. One carry is
  // enough, as both parts are below a second.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

// Owns both the mapping and the backing object. It remembers the process that made it, so that a
// forked child can be refused before it touches the shared mutex.
class MutexObject final : public WaitableObject {
 public:
  MutexObject(NamedObject* backing, pthread_mutex_t* mutex) noexcept
      : backing_(backing), mutex_(mutex), process_(getpid()) {}
  ~MutexObject() override {
    NamedObject::UnmapContent(mutex_);
    delete backing_;
  }

  DWORD Wait(DWORD milliseconds) noexcept override {
    if (process_ != getpid()) return Fail(ERROR_INVALID_HANDLE);
    int result;
    if (milliseconds == INFINITE) {
      result = pthread_mutex_lock(mutex_);
    } else if (milliseconds == 0) {
      result = pthread_mutex_trylock(mutex_);
    } else {
      timespec deadline = DeadlineAfter(milliseconds);
      result = pthread_mutex_clocklock(mutex_, CLOCK_MONOTONIC, &deadline);
    }
    switch (result) {
      case 0: return WAIT_OBJECT_0;
      // The lock is already held here, but its state is marked inconsistent. Unlocking it without
      // this call would make the mutex permanently unusable.
      case EOWNERDEAD: pthread_mutex_consistent(mutex_); return WAIT_ABANDONED;
      case EBUSY:
      case ETIMEDOUT: return WAIT_TIMEOUT;
      default: return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
  }

  BOOL Release() noexcept {
    if (process_ != getpid()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // glibc records the owner's thread id; asking first keeps a release by another thread
    // from ever reaching the mutex.
    if (mutex_->__data.__owner != gettid() || pthread_mutex_unlock(mutex_) != 0) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    return TRUE;
  }

 private:
  static DWORD Fail(DWORD error) noexcept {
    SetLastError(error);
    return WAIT_FAILED;
  }

  NamedObject* backing_;
  pthread_mutex_t* mutex_;
  pid_t process_;
};

}  // namespace

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) noexcept {
  bool created = false;
  DWORD error = ERROR_SUCCESS;
  NamedObject* backing = NamedObject::OpenOrCreate("mutex", name, sizeof(pthread_mutex_t), InitialiseMutex, &created,
                                                   &error);
  if (backing == nullptr) {
    SetLastError(error);
    return nullptr;
  }
  auto* mutex = static_cast<pthread_mutex_t*>(backing->MapContent());
  // From here a successfully built object owns the mapping and the backing; if it could not be
  // built, both are still released separately below.
  MutexObject* object = mutex == nullptr ? nullptr : new (std::nothrow) MutexObject(backing, mutex);
  if (object == nullptr) {
    if (mutex != nullptr) NamedObject::UnmapContent(mutex);
    delete backing;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HANDLE handle = RegisterKernelObject(object);
  // An existing mutex is never acquired here, whatever initialOwner says. A new one is already
  // published, so another thread may hold it first and this call then waits.
  if (created && initialOwner) object->Wait(INFINITE);
  // Set last, because the calls above may change the last error.
  SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}

BOOL ReleaseMutex(HANDLE mutex) noexcept {
  auto* object = FindKernelObjectAs<MutexObject>(mutex);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return object->Release();
}
