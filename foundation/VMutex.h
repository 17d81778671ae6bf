#pragma once
// VMutex: a standard mutex (not re-entrant) that the thread-safety analysis knows as a
// capability, with Hold, its holder for a scope. The standard library's own mutex and
// lock_guard carry no annotations, so data guarded by them cannot be checked; guard it with a
// VMutex instead:
//
//   VMutex mutex_;
//   std::map<Key, Entry> table_ GUARDED_BY(mutex_);
//   void Add(...) { VMutex::Hold hold(mutex_); table_.emplace(...); }
//
// Header only: usable by every module without linking anything.
// Thread-safety: Lock and Unlock from any thread; Unlock only by the holder.

#include <condition_variable>
#include <mutex>

#include "foundation/ThreadAnnotations.h"

class CAPABILITY("mutex") VMutex {
 public:
  VMutex() = default;
  VMutex(const VMutex&) = delete;
  VMutex& operator=(const VMutex&) = delete;

  // The bodies call the unannotated standard mutex; their declarations say what they do.
  void Lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS { mutex_.lock(); }
  void Unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS { mutex_.unlock(); }
  // Waits for `condition` with the mutex given back meanwhile, as std::condition_variable does
  // with a unique_lock, and holds it again on return. Wake-ups may be spurious: callers wait in
  // a loop on their state.
  void Wait(std::condition_variable& condition) REQUIRES(this) {
    std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
    condition.wait(held);
    held.release();  // still held: the caller's
  }

  // Holds the mutex from construction to destruction.
  class SCOPED_CAPABILITY Hold {
   public:
    explicit Hold(VMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~Hold() RELEASE() { mutex_.Unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    VMutex& mutex_;
  };

 private:
  std::mutex mutex_;
};
