#pragma once
// Opening a path that must name a regular file, without ever blocking on one that does not.
//
// An open of a FIFO for reading waits for a writer, one for writing waits for a reader, and a
// device may wait too, for ever, before any check of the file's type could refuse it. So the
// open is made with O_NONBLOCK, the type is checked on the descriptor, and O_NONBLOCK is
// cleared once the file is known to be a regular one (on a file under mandatory locking it
// would turn a wait for the lock into EAGAIN). Every open of a dossier's files by the
// stand-ins goes through OpenRegularFile.
//
// Thread-safety: reentrant.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

// Opens path with flags (O_CLOEXEC is added; mode applies with O_CREAT) and fills status
// from the descriptor. -1 with errno on failure: the open's, EISDIR for a folder, ENXIO for
// any other file that is not a regular one (FIFO, socket, device).
int OpenRegularFile(const char* path, int flags, mode_t mode, struct stat& status) noexcept;

// The whole content of the regular file at path (read until its end, which for files of
// /proc is not their size). False with errno: OpenRegularFile's or read's, EFBIG when the
// file holds more than limit bytes; content is then unchanged.
bool ReadRegularFile(const std::string& path, std::size_t limit, std::string& content);
