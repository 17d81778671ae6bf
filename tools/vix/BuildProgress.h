#pragma once
// The key build under way on a data file, as the storage engine publishes it in the file
// itself (BTRVBUILDPROGRESS, docs/storage-engine.md "Key builds"): readable from any process on
// any machine that reaches the file, the builder's own included. `vix builds` lists them; the
// status line of `vix get` shows the phase by name and, in the two phases that count, done of
// total (scanning: records read of the records at the start; writing: entries written of all).
// A count is never made up: a phase without one shows its name alone.
//
// A file without a build, one whose builder died, and one that cannot be read all read as no
// build: the engine tells them apart by status only, and none of them has a build to show.
//
// Thread-safety: any thread (the engine's entry point may be called from any thread); the
// values are plain.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Chaine.h"
#include "foundation/VTimeStamp.h"

struct BuildProgress {
  int phase = 0;                         // BTRV_BUILD_SCANNING ... BTRV_BUILD_FINISHING
  std::string phaseName;                 // the engine's: "scanning", "sorting", "writing", ...
  bool counted = false;                  // done of total count the phase
  std::uint64_t done = 0;                // meaningful only when counted
  std::uint64_t total = 0;               // meaningful only when counted
  int keyNumber = -1;                    // the key being built
  std::vector<unsigned char> keyBlocks;  // its key blocks, 16 bytes a segment
  VTimeStamp started;                    // when the build started, to the second
  Chaine machine;                        // the builder's machine and user, in the code page,
  Chaine user;                           // as the lock files name them
};

// True, with `progress` filled, while the engine reports a build under way on the data file.
using BuildProgressSource = std::function<bool(const std::string& dataFile, BuildProgress& progress)>;

// The engine's word on `dataFile` (a path as the system takes it): the source that vix uses.
bool ReadBuildProgress(const std::string& dataFile, BuildProgress& progress);

// The phase for a reader: "scanning 1024 of 20000 records", "writing 5 of 9 entries", or the
// phase's name alone when it has no count ("sorting").
std::string ProgressText(const BuildProgress& progress);
