#pragma once
// The names this process gives as the holder of a lock file, looked up from the platform as
// the lock does (the computer's name and the user's), and the text of a lock file that holds
// them. For tests and benchmarks, which check or time the lock against these; header only.

#include <string>

#include "platform/win32/Win32System.h"

struct LockHolderNames {
  std::string machine;
  std::string user;

  // This process's names; a name the platform cannot give is empty.
  static LockHolderNames OfThisProcess() {
    char machineName[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD machineSize = sizeof machineName;
    char userName[UNLEN + 1] = {};
    DWORD userSize = sizeof userName;
    GetComputerNameA(machineName, &machineSize);
    GetUserNameA(userName, &userSize);
    return {machineName, userName};
  }

  // "MACHINE=<machine>\r\nUSER=<user>\r\n": the whole lock file of a holder with these names.
  std::string LockFileText() const { return "MACHINE=" + machine + "\r\nUSER=" + user + "\r\n"; }
};
