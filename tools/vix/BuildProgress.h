#pragma once
// The progress of a key build under way, as the storage engine publishes it in the data file,
// for the status line of `vix get`: the phase by name and, for the phase that counts them,
// the records scanned of the total. A count is never made up: a phase without one shows its
// name alone.
//
// The engine's progress entry point is read through a BuildProgressSource. None is plugged
// in yet (the engine does not publish progress yet): the status line then shows what vix
// itself knows, the elapsed time, the file and its record count.
//
// Thread-safety: a source is called on the application's thread.

#include <cstdint>
#include <functional>
#include <string>

struct BuildProgress {
  std::string phase;        // e.g. "scanning"
  std::uint64_t done = 0;   // records scanned, when total is not 0
  std::uint64_t total = 0;  // 0: the phase has no count
};

// True, with `progress` filled, while the engine reports a build under way on the data file.
using BuildProgressSource = std::function<bool(const std::string& dataFile, BuildProgress& progress)>;
