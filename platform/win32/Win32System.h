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
// Sleep: pauses the calling thread (INFINITE: for ever).
// MulDiv: a * b / c with a 64-bit intermediate, rounded to the nearest integer (halves away
// from zero); -1 when c is 0 or the result does not fit in 32 bits.
//
// The runtime's rand: the system calls the C library's rand() and never seeds it. This layer
// seeds it once per process, from the process id and the clock, when the first module that
// holds this layer is loaded, so that processes that fail to lock at the same moment do not
// retry in lockstep.
//
// Thread-safety: every call may run on any thread.

#include "platform/win32/Win32Types.h"

inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
inline constexpr DWORD UNLEN = 256;

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);
BOOL GetUserNameA(LPSTR buffer, LPDWORD size);
void Sleep(DWORD milliseconds);
int MulDiv(int number, int numerator, int denominator);
