#pragma once
// Annotations for clang's thread-safety analysis (-Wthread-safety, the clang-tsa preset).
// Other compilers see nothing: every macro expands to nothing there.
//
// A lock type is a capability; its lock and unlock functions say what they take and give back;
// data says which lock guards it; a function says which locks its caller must hold or must not.
// The analysis checks each function body on its own, at compile time, and knows nothing of
// re-entrance: taking a re-entrant lock twice in one function is reported, taking it again in a
// called function is not.
//
//   class CAPABILITY("mutex") Mutex { void Lock() ACQUIRE(); void Unlock() RELEASE(); };
//   class SCOPED_CAPABILITY Hold { explicit Hold(Mutex& m) ACQUIRE(m); ~Hold() RELEASE(); };
//   Mutex mutex_;
//   int count_ GUARDED_BY(mutex_);        // read or written only with mutex_ held
//   void Grow() REQUIRES(mutex_);         // called only with mutex_ held
//   void Flush() EXCLUDES(mutex_);        // called only without it (it takes it itself)
//   bool TryLock() TRY_ACQUIRE(true);     // holds the lock when it returns true
//   Mutex& Guard() RETURN_CAPABILITY(mutex_);  // callers holding Guard() hold mutex_
//
// NO_THREAD_SAFETY_ANALYSIS is for the few bodies the analysis cannot follow: the lock types'
// own implementations over unannotated primitives, and locks held across a callback pair such
// as fork handlers. It goes on the definition, with a comment saying why.

#if defined(__clang__)
#define VORMAK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VORMAK_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) VORMAK_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY VORMAK_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(lock) VORMAK_THREAD_ANNOTATION(guarded_by(lock))
#define PT_GUARDED_BY(lock) VORMAK_THREAD_ANNOTATION(pt_guarded_by(lock))
#define REQUIRES(...) VORMAK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) VORMAK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) VORMAK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VORMAK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VORMAK_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(lock) VORMAK_THREAD_ANNOTATION(lock_returned(lock))
#define NO_THREAD_SAFETY_ANALYSIS VORMAK_THREAD_ANNOTATION(no_thread_safety_analysis)
