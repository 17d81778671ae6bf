#pragma once
// Moving a whole buffer through read and write (SystemCalls.h): an interrupted call (EINTR)
// is made again and a short one continued, until the whole buffer is moved, the end of the
// file is met (reading), or a call fails.
//
// Thread-safety: as the descriptor allows (one transfer at a time per file position).

#include <cstddef>

// Reads up to size bytes at the file position; done counts the bytes read, also on failure.
// True unless a read failed (errno tells); done below size means the end of the file.
bool ReadFully(int descriptor, void* buffer, std::size_t size, std::size_t& done) noexcept;

// Writes the size bytes at the file position; done counts the bytes written, also on failure.
// False when a write fails (errno tells) or writes nothing (errno ENOSPC).
bool WriteFully(int descriptor, const void* buffer, std::size_t size, std::size_t& done) noexcept;
