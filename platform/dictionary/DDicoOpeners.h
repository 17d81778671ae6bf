#pragma once
// DDicoOpeners: the processes that have a dossier's dictionary open, as their opener records
// tell: what a user needs to know when the folder cannot be had exclusively.
//
// Each process that holds a dossier folder (DDicoHandler::Open, however many handlers it has
// on that folder) writes one record file in the folder while it holds it, named
// kRecordPrefix + "<MACHINE>-<process id>", holding "MACHINE=", "USER=", "PID=" and "SINCE="
// lines (Windows-1252, CR LF; SINCE in universal time, "yyyy-MM-ddThh:mm:ssZ"). The record is
// written when the process's first hold on the folder is made and removed when its last hold
// goes; while it lives, the process keeps an open file description lock on it
// (platform/win32/LockByte.h), which dies with the process however it ends.
//
// The records only inform: the folder's exclusivity is decided by the hold alone and never
// reads them. So a record can be missing (a folder the process may not write, a full disk)
// while its process holds the folder; a record whose process has died (its lock gone) is
// never listed, and List removes it, as does the next process that opens the folder.
//
// Thread-safety: List may run on any thread, at the same time as handlers open and close.

#include <vector>

#include "foundation/Chaine.h"
#include "foundation/VTimeStamp.h"
#include "platform/dictionary/DicoExport.h"

struct DDicoOpener {
  Chaine machine;  // computer name, as the index lock file gives it
  Chaine user;
  unsigned long processId = 0;
  VTimeStamp since;  // when the process's first hold on the folder was made; null if unreadable
};

class VORMAKDICO_API DDicoOpeners {
 public:
  static constexpr const char* kRecordPrefix = "dictionary.opener-";

  DDicoOpeners() = delete;

  // The live records of the dossier folder `path` (the folder or its dictionary file, '\' or
  // '/'), in the order of their process's first hold, oldest first. False, with the reason in
  // *error when error is not null, when the folder does not exist or cannot be listed.
  static bool List(const char* path, std::vector<DDicoOpener>& openers, Chaine* error = nullptr);
};
