#pragma once
// The backing store of named kernel objects (mutexes, file mappings) on POSIX.
//
// Named objects are what lets separately linked modules of one process meet: each module
// has its own copy of every static variable, but all of them see the same files. A named
// object is a file of /dev/shm (tmpfs: memory, never written to disk) whose name carries
// this process's id and start time:
//
//     /dev/shm/vormak.<pid>.<start time>.<kind>.<name, escaped>
//
// Guarantees, and the pitfalls they answer:
//
// * Every module of a process reaches the same object for one name; no other process ever
//   does. The start time (field 22 of /proc/<pid>/stat, in clock ticks since boot) makes
//   the name space unique even when a later process reuses the id of a process that died
//   without cleaning up; such leftovers are removed when this process first creates an
//   object (their process is gone, or it is another process with the same id). Without a
//   readable /proc/self/stat no named object is created or opened (ERROR_ACCESS_DENIED).
//   Files of other users are never removed (/dev/shm is sticky).
//
// * An object appears whole or not at all. It is built and initialised under a temporary
//   name and then published with link(2), which fails when another creator won the race;
//   the loser discards its copy and opens the winner's. So nobody maps a file before its
//   size is set (touching pages beyond the end of a shared file raises SIGBUS) or reads
//   content that is still being initialised.
//
// * The object lives while handles to it are open, as on Windows. Each handle counts
//   itself in the file's header; opening and closing take an exclusive flock(2) on the
//   file, and an opener that gets the lock re-checks that the path still names the file it
//   opened (link count above 0). So a handle never joins an object that its last closer is
//   removing, and the last closer removes the file.
//
// * A forked child gets a fresh name space (its own id and start time). Handles it inherits
//   still refer to the parent's objects: closing them in the child only closes the file
//   descriptor, so the child never changes the parent's counts or removes its files. What a
//   child does with memory it inherited from a mapping is the caller's affair: shared pages
//   stay shared with the parent.
//
// * Object names are case-sensitive, as on Windows; mutexes and file mappings have
//   separate name spaces. Bytes other than letters, digits, '.', '_' and '-' are escaped
//   as %XX; an escaped name longer than 200 bytes is refused (ERROR_FILENAME_EXCED_RANGE).
//
// Thread-safety: every operation may be called from any thread; one NamedObject is closed
// once, by its owning handle.

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/win32/Win32Types.h"

class NamedObject {
 public:
  // Fills a new object's content (size bytes, zero-filled) before it is published.
  using Initialiser = bool (*)(void* content, std::size_t size);

  // Opens the object of that kind and name, creating it with the given content size and
  // initialiser when absent. On success, *created tells which; on failure null is returned
  // and *error holds the Windows error value.
  static NamedObject* OpenOrCreate(const char* kind, const char* name, std::size_t size, Initialiser initialise,
                                   bool* created, DWORD* error) noexcept;

  // Drops this handle; the last handle of the process that owns the object removes it.
  ~NamedObject();
  NamedObject(const NamedObject&) = delete;
  NamedObject& operator=(const NamedObject&) = delete;

  // Content size in bytes and a new mapping of the content (null on failure), to be undone
  // with UnmapContent. Content starts at a 64-byte boundary of a page-aligned mapping.
  std::size_t ContentSize() const noexcept { return contentSize_; }
  void* MapContent() const noexcept;
  // Undoes MapContent; false when content is not such a mapping. May be called from any
  // module, with a pointer mapped by any module.
  static bool UnmapContent(void* content) noexcept;

  // The start time of a process (clock ticks since boot), or 0 when it is not running.
  static unsigned long long ProcessStartTime(pid_t process) noexcept;

 private:
  NamedObject(int descriptor, std::string path, std::size_t contentSize) noexcept;

  int descriptor_;
  std::string path_;
  std::size_t contentSize_;
  pid_t process_;  // the process that opened this handle
};
