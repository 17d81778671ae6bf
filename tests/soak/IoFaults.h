#pragma once
// I/O faults for one process of the soak, through the system-call table: now and then a write
// finds the disk full (ENOSPC) and a flush meets an I/O error (EIO), in the library and in the
// storage engine alike. Installed once, after LockWatch.h's observers; never taken out.
// Thread-safety: the replacements run on any thread; each thread draws its own chances.

#include <cstdint>

// One write in `writeOdds` and one flush in `flushOdds` fail.
void InjectIoFaults(unsigned writeOdds, unsigned flushOdds);

// Faults injected so far in this process.
std::uint64_t FullDisks();
std::uint64_t FlushErrors();
