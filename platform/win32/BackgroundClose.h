#pragma once
// Closes handles on a thread of its own, for callers that need nothing of the close and must
// not wait for it: the close of the last handle on a file that a rename replaced frees the
// file's inode, which waits on the file system's journal, for tens of milliseconds while
// another program keeps the disk busy (ext4 under a writer's flush).
//
// The handles are closed one after another in the order given, soon after the call; every one
// given is closed by the time the module that holds this code is unloaded or the process
// exits. Once that end has begun, or when no thread can be started, a handle is closed at once
// on the caller's thread. A handle that is not live is passed over, as CloseHandle does.
//
// The closing thread runs only while it has handles to close: it ends when it finds none left
// and the next call starts another.
//
// Thread-safety: may be called from any thread.

#include "platform/win32/Win32Types.h"

void CloseHandleInBackground(HANDLE handle) noexcept;
