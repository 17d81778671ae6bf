#pragma once
// The commands of vix, each run whole by one function that returns the exit status
// (Command.h). Arguments arrive as the command line gave them, in the terminal's characters.

#include <cstdint>
#include <optional>
#include <string>

#include "tools/vix/Command.h"

// The keys of the table's data file: number, text, system or custom, whether the dictionary
// defines it, and its last use from the stamp file.
int RunKeys(const Output& out, const std::string& dir, const std::string& table);
// How a request would be answered, changing nothing (ExplainCommand.cpp).
int RunExplain(const Output& out, const std::string& dir, const std::string& table, const std::string& index);
// A request through a VIxIndexer, and its outcome through VIxManager::Notify; with noWait,
// only what Get answered at once. While the key is built, a terminal on standard error shows
// the status line with the engine's progress (ReadBuildProgress).
int RunGet(const Output& out, const std::string& dir, const std::string& table, const std::string& index,
           bool noWait);
int RunDrop(const Output& out, const std::string& dir, const std::string& table, const std::string& index);
int RunDropAll(const Output& out, const std::string& dir, const std::string& table);
// The data files whose index lock is held, with the holder and since when.
int RunLocks(const Output& out, const std::string& dir);
// The stamp lines of one table, or of every table when `table` is empty.
int RunStamps(const Output& out, const std::string& dir, const std::string& table);
// The processes that have the dossier open.
int RunWho(const Output& out, const std::string& dir);
// The key builds under way on the dossier's data files, by any process (BuildsCommand.cpp).
int RunBuilds(const Output& out, const std::string& dir);
// Records in the order of key `key`, from the first or from `from` on, at most `limit` (0: all).
int RunScan(const Output& out, const std::string& dir, const std::string& table, int key,
            const std::optional<std::string>& from, unsigned limit);

// A table's data file moved to a table on the server that `server` names (libpq key=value pairs
// or a service name), or back into the dossier folder (MoveCommands.cpp).
int RunMoveToServer(const Output& out, const std::string& dir, const std::string& table, const std::string& server);
int RunMoveToFolder(const Output& out, const std::string& dir, const std::string& table);

struct SampleRequest {
  std::string dir;
  unsigned records = 1000;
  std::uint32_t seed = 0;
  bool force = false;
};
int RunSample(const Output& out, const SampleRequest& request);

// The demonstration, in `dir` (kept) or in a temporary folder (removed at the end).
int RunDemo(const std::string& dir);
// The demonstration's other process: holds the index lock of `dataFile` until its input ends.
int RunLockHolder(const std::string& dataFile);
