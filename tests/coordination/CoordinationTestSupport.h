#pragma once
// Pieces shared by the coordination tests: a dossier's dictionary, the names a holder reports,
// host names of its own for a child, and the child roles that stand in for other machines.
//
// Child roles (tests/support/ChildProcess.h):
// - "hold-lock" <data file> <host name or "-">: takes a host name of its own when one is given
//   (and the machine allows it), takes the file's VIxLock and tells "held" with its names
//   (HolderNames) or "refused"; then "unlock" releases it (answer "unlocked"); the end of its
//   input ends it, its lock's destructor releasing what it holds.
// - "hold-dictionary" <folder>: opens the folder's dictionary, tells "opened" (or "refused"),
//   keeps it open until its input closes.
// - "try-open-dictionary" <folder>: exits 0 when the folder's dictionary opens, 1 otherwise.

#include <string>
#include <vector>

#include "platform/win32/Win32Types.h"

// Gives this process a host name of its own through a UTS namespace. Only root may, and only
// where the machine allows it; false otherwise, with the host name unchanged.
bool TakeOwnHostName(const std::string& name);

// The names VIxLock writes for this process: the computer and the user, as "machine\tuser".
std::string HolderNames();
// The lock file VIxLock writes for this process.
std::string ExpectedLockFileText();

struct DossierTable {
  const char* name;
  const char* fileName;
  DWORD flags = 0;
};

// Writes a dictionary into folder with these tables, in order, each followed by a rubric that
// is not a table when `withOtherRubrics`.
void WriteDossier(const std::string& folder, const std::vector<DossierTable>& tables, bool withOtherRubrics);

// True while another process cannot open the folder's dictionary, that is, while this process
// holds the folder exclusively.
bool FolderHeldExclusively(const std::string& folder);
