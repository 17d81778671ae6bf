#pragma once
// The removal of what killed Creates leave in a folder: temporary files that no live writer
// holds, and their journals (see BtrvTemporaryFile). Create sweeps the folder of its file
// every time; Open sweeps the folder of its file at most once a minute per process, since a
// sweep reads the whole folder and the system opens a data file at every request.
// Thread-safety: every member may be called from any thread.

#include <string>

class BtrvLeftovers {
 public:
  static void RemoveIn(const std::string& folder);
  static void RemoveNowAndThenIn(const std::string& folder);
};
