#pragma once
// Claimed files: files that a writer makes under a name of their own before they get their
// final name (the temporary files of the atomic write-back, AtomicFileWrite.h). While its
// writer lives, such a file is claimed: the writer's descriptor holds an exclusive lock on its
// lock byte (LockByte.h), which the kernel drops when the writer ends, however it ends. So a
// leftover, the file of a writer that died, is told from a file that is being written by that
// lock alone, never by its age, also between machines that share a folder on a file system
// with POSIX locks.
//
// A remover takes a shared lock on the candidate's lock byte: granted, nobody writes it, and
// it is unlinked while the remover holds that lock; refused, its writer lives and it stays.
// A writer claims its file right after creating it and then checks that the name is still
// its file's: a removal that came in between makes it choose another name.
//
// Thread-safety: reentrant.

#include <sys/types.h>

#include <string>

// Creates path, which must not exist (mode less the umask), and claims it. The descriptor,
// open for reading and writing, holds the claim until it is closed, also across a rename of
// the file. -1 with errno on failure; EEXIST when the name is taken (also when a removal took
// the new file before it was claimed): choose another name.
int CreateClaimedFile(const char* path, mode_t mode) noexcept;

// Removes path when no writer claims it; true when it was removed. False when a live writer
// claims it, when it is no regular file, or when it cannot be examined.
bool RemoveUnclaimedFile(const char* path) noexcept;

// Removes every unclaimed file of folder whose name isCandidate accepts; the number removed.
int RemoveUnclaimedFiles(const std::string& folder, bool (*isCandidate)(const char* name));
