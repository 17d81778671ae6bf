#pragma once
// Create Index as a build that the file's other writers, in this process or any other, never
// wait for more than a few milliseconds, and whose progress any process can read.
//
// A key made this way is kept in an entries table of its own (BtrvSchema: btrv_entries_<n>),
// which the engine's writes keep once the key exists. The build runs in phases, each
// published in the build's row (BtrvBuildTables) at least every 250 ms:
// 1. Start, one short transaction: the build's lock (BtrvFileSystem::kBuildLockByte) is taken
//    first, so there is one build per file and a build's row whose lock nobody holds is a dead
//    one (removed here, or by the next Open); then the key is checked against the file's keys
//    and the build's tables and row are made. From that commit on, every writer logs each
//    change of the key's value in its own transaction.
// 2. Scanning: up to four threads, each on a connection of its own, read the records of a span
//    of ids, in short read transactions, and make their entries (the ordered value, then the
//    id), sorting and spilling them as runs when they pass their share of the memory budget
//    (BtrvEntryRuns). Sorting: each thread sorts its last run. Each record is read as one of
//    its versions since the start, which is all that applying the log needs.
// 3. Writing: the runs, merged, go into the entries table in key order, in chunks: a chunk is
//    one transaction in the gate's turn (BtrvGate) that ends once it has lasted 5 ms and a
//    writer waits, or after 250 ms; it commits without a flush and lets the writers waiting
//    then go first (0.5 ms at most). A unique key whose scan met a value twice fails here with
//    5 when both records hold it still.
// 4. Catching up: the logged changes are applied in order in the same kind of chunks, until a
//    chunk finds few left.
// 5. Finishing: one transaction, flushed at its commit, applies the rest, checks a unique key
//    for values that writers made twice meanwhile (the build then fails with 5: writers are
//    never refused for a key that does not exist yet), makes the key one of the file's and
//    drops the build's tables.
// Any failure, a stop (BTRVSTOPBUILD) or a duplicate removes everything of the build in one
// transaction and gives the file back as it was; when even that fails, or the process dies,
// the next Open or Create Index of the file removes it.
//
// Settings read from the environment at each build, for measuring and for small machines:
// VORMAK_BTRV_BUILD_MEMORY, the bytes of entries (with what sorting them takes) a build holds
// before it spills (default 64 MiB); VORMAK_BTRV_BUILD_PUBLISH_MS, the milliseconds between
// two publications of the build's progress (default 250; 0 publishes nothing, the peer of the
// benchmark that measures what publishing costs).
//
// Thread-safety: Run runs on the caller's thread, holding the writer connection's mutex, and
// starts the scanning threads, which it joins before it returns.

#include <cstddef>

#include "platform/btrieve/BtrvConnection.h"
#include "platform/btrieve/BtrvDataFile.h"

class BtrvOnlineBuild {
 public:
  // Builds the key that `blocks` (`length` bytes) describe on `file` through `writer`, a
  // connection of it outside any transaction; `keyNumber` -1 takes the lowest free number.
  // Returns Create Index's status: 85 while another build runs on the file,
  // BTRV_STATUS_BUILD_STOPPED when asked to stop.
  // The builder as the lock files name it, and the time now: what a build publishes.
  static BtrvBuildOrigin Origin();

  static int Run(const BtrvDataFile& file, BtrvConnection& writer, const unsigned char* blocks, std::size_t length,
                 int keyNumber) REQUIRES(writer.Mutex());
};
