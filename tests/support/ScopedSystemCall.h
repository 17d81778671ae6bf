#pragma once
// Replaces one entry of the stand-ins' system-call table (platform/win32/SystemCalls.h) for
// the whole process, every module included, while the object lives, and puts back what was
// there before. The replacement must have the entry's POSIX signature; a captureless lambda
// does, with a unary + to make it a function pointer:
//
//   ScopedSystemCall full("write", +[](int, const void*, size_t) -> ssize_t {
//     errno = ENOSPC;
//     return -1;
//   });
//
// Thread-safety: replace and restore while no other thread of the test makes the call, or
// accept that a call in flight runs either function.

#include <cstdlib>
#include <cstdio>

#include "platform/win32/SystemCalls.h"

class ScopedSystemCall {
 public:
  template <class Function>
  ScopedSystemCall(const char* name, Function* replacement) : name_(name), previous_(SystemCalls::Get(name)) {
    if (!SystemCalls::Set(name, reinterpret_cast<SystemCallPointer>(replacement))) {
      std::fprintf(stderr, "no system call named %s in the table\n", name);
      std::abort();
    }
  }
  ~ScopedSystemCall() { SystemCalls::Set(name_, previous_); }
  ScopedSystemCall(const ScopedSystemCall&) = delete;
  ScopedSystemCall& operator=(const ScopedSystemCall&) = delete;

  // The entry's standard call, for a replacement that fails some calls and passes the others on.
  template <class Function>
  static Function* Standard(const char* name) {
    return reinterpret_cast<Function*>(SystemCalls::Default(name));
  }

 private:
  const char* name_;
  SystemCallPointer previous_;
};
