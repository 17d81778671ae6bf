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
