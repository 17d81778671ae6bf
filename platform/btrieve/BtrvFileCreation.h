#pragma once
// Create: a new data file appears whole or not at all, and replacing one never tears it.
//
// A new file is built whole under a temporary name in the same folder (BtrvTemporaryFile),
// then linked into place and the folder synced: a crash leaves no data file or a complete one,
// and the temporary file it may leave is removed by a later sweep. It gets 0666 less the umask,
// as every other file of the folder, and so do the journals SQLite makes beside it.
//
// Replacing: one of our files, healthy and without an owner, is emptied in place in one
// transaction, so that every open of it sees the old file or the new one (51 when it has an
// owner). Any other file of that name (damaged, or not one of ours) is replaced by renaming a
// new one over it, keeping its mode, while no process has it open (85 otherwise).
//
// Thread-safety: may be called from any thread.

#include <string>

#include "platform/btrieve/BtrvFileDefinition.h"

class BtrvFileCreation {
 public:
  // Makes a data file of `definition` at `path`. An existing file is refused (59) unless
  // `replace`. Returns a status.
  static int Create(const std::string& path, const BtrvFileDefinition& definition, bool replace);
};
