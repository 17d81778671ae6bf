#pragma once
// The machine, the user, pauses and small arithmetic, as the system asks the platform for them.
//
// GetComputerNameA: the host name up to its first ".", letters a to z in capitals, at most
// MAX_COMPUTERNAME_LENGTH (15) bytes, in Windows-1252 (a name in UTF-8 is converted; what the
// code page lacks becomes "?"). In: *size is the buffer's size. Out: the name's length; or
// FALSE with ERROR_BUFFER_OVERFLOW and *size the size needed with the terminating zero.
// GetUserNameA: the login name of the effective user (the password database, else $USER,
// $LOGNAME), in Windows-1252, at most UNLEN (256) bytes. Out: the length with the terminating
// zero; or FALSE with ERROR_INSUFFICIENT_BUFFER and *size the size needed.
// Sleep: pauses the calling thread (INFINITE: for ever); a pause for a time is nanosleep through
// the system-call table (SystemCalls.h), resumed with the time left when a signal breaks it.
// MulDiv: a * b / c with a 64-bit intermediate, rounded to the nearest integer (halves away
// from zero); -1 when c is 0 or the result does not fit in 32 bits.
//
// The runtime's pseudo-random numbers: rand() gives 0 to RAND_MAX, 32767, as the platform's C
// runtime does (the system computes its pauses as MulDiv(rand(), 90, 32767) + 10 ms, which
// assumes that range; the C library's own rand reaches 2147483647). The generator is the
// C standard's example one, with one state per process, shared by every module and thread;
// the system never seeds it, so it is seeded once per process, at the first draw, from the
// process id and the clock: processes that fail to lock at the same moment do not retry in
// lockstep. srand(seed) restarts the sequence.
//
// How the system's code reaches this rand and not the C library's: this header includes the
// C library's <stdlib.h> and <cstdlib> first (their include guards make every later inclusion
// a no-op), then defines RAND_MAX as 32767 and rand and srand as macros naming RuntimeRand and
// RuntimeSrand, which std:: also declares. So in every translation unit that includes this
// header, rand(), std::rand() and RAND_MAX after it are ours, whichever of <cstdlib> and
// <stdlib.h> come before or after it; a translation unit that does not include it keeps the
// C library's. (Declaring a function named rand instead would clash with the C library's
// declaration, and linking one would change rand for the whole process, the application's
// own calls included.)
//
// Thread-safety: every call may run on any thread.

#include <stdlib.h>

#include <cstdlib>

#include "platform/win32/Win32Types.h"

inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
inline constexpr DWORD UNLEN = 256;

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);
BOOL GetUserNameA(LPSTR buffer, LPDWORD size);
void Sleep(DWORD milliseconds);
int MulDiv(int number, int numerator, int denominator);

// The runtime's rand and srand (see above); call them as rand() and srand().
int RuntimeRand() noexcept;
void RuntimeSrand(unsigned int seed) noexcept;

#undef RAND_MAX
#define RAND_MAX 32767
#define rand RuntimeRand
#define srand RuntimeSrand
namespace std {
using ::RuntimeRand;
using ::RuntimeSrand;
}  // namespace std
