#pragma once
// The objects of a linked data file on its server (BtrvServerNames), how they are made,
// replaced and read back, and the check that what a table holds is one of ours.
//
//   "<T>#file"  id 1 only: application_id (the engine's mark), version 1, record_length,
//               page_size, file_flags, record_count (kept with every change of the records, so
//               Stat reads one row), key_generation (raised by every change of the keys),
//               next_index (index numbers are never reused), owner_hash (a salted hash, never
//               the owner), owner_mode. Its row lock is the file's write lock: every write
//               takes it first and keeps it to its commit, so the writers of a file follow one
//               another as on a SQLite file, and ids come in commit order.
//   "<T>#key"   key_number, index_number, blocks (BtrvKey::CodecBlocks)
//   "<T>"       id bigint identity, data bytea: the records
//   "<T>#k<n>"  IMMUTABLE SQL function of data (BtrvServerKeyExpression), inlined by the
//               planner; "<T>#<n>" the index on it, UNIQUE for a key without duplicates, else
//               on (function, id) so that duplicates come in id order.
//   "<T>#build" only while a key is built, or after its builder died: one row, the key (number,
//               index number, blocks), the start, the builder's machine and user, and the
//               server process that builds its index concurrently; the key's function exists,
//               its index may (invalid until the build ends). Whether the builder lives is the
//               file's build lock (BtrvServerNames::kBuildLock), which its session holds.
//
// Nothing read from the server becomes SQL but index numbers (bigint columns, bounded), and
// the key expressions come from blocks the engine parsed. Every function works inside the
// caller's transaction on `session` and returns a status.
//
// Thread-safety: functions on a session, used by its thread.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/btrieve/BtrvBuildPlan.h"
#include "platform/btrieve/BtrvFileDefinition.h"
#include "platform/btrieve/BtrvKey.h"
#include "platform/btrieve/BtrvServerNames.h"
#include "platform/btrieve/BtrvServerSession.h"

class BtrvServerSchema {
 public:
  static constexpr int kVersion = 1;

  struct FileRow {
    unsigned recordLength = 0;
    unsigned pageSize = 0;
    unsigned fileFlags = 0;
    std::int64_t keyGeneration = 0;
  };
  struct StoredKey {
    BtrvKey key;  // with its key number
    std::int64_t indexNumber = 0;
  };
  struct BuildRow {
    BtrvKey key;  // with its key number
    std::int64_t indexNumber = 0;
    BtrvBuildOrigin origin;
    std::int64_t process = 0;  // the server process of the builder's session
  };

  // Makes or replaces the data file of `link` with `definition`, in one transaction of a
  // session of its own: 59 when it exists and `replace` is false, 51 when it has an owner, 30
  // when the table's name is taken by a table that is not one of ours, 85 when another client
  // holds the file past the lock wait.
  static int CreateFile(const BtrvLink& link, const BtrvFileDefinition& definition, bool replace);

  // Makes the objects of `definition`; the key generation starts at `generation`.
  static int Create(BtrvServerSession& session, const BtrvServerNames& names, const BtrvFileDefinition& definition,
                    std::int64_t generation);
  // Drops every object of the file, its keys' functions included.
  static int Drop(BtrvServerSession& session, const BtrvServerNames& names);
  // Adds `key` (with its number) as index `indexNumber`, raising the key generation.
  static int AddKey(BtrvServerSession& session, const BtrvServerNames& names, const BtrvKey& key,
                    std::int64_t indexNumber);
  // Drops key `keyNumber` (index `indexNumber`); with `renumber` the keys above move down by one.
  static int DropKey(BtrvServerSession& session, const BtrvServerNames& names, int keyNumber,
                     std::int64_t indexNumber, bool renumber);

  // The statement that makes the index of `key` as index `indexNumber`, CONCURRENTLY or not.
  static std::string IndexSql(const BtrvServerNames& names, const BtrvKey& key, std::int64_t indexNumber,
                              bool concurrently);
  // Key builds. StartBuild makes the build's table and row and the key's function; FinishBuild
  // makes the built index one of the file's keys and drops the build's table; DropBuild drops
  // the build's table and the key's function (its index must be gone). Each raises the key
  // generation, so that every connection sees the build come and go.
  static int StartBuild(BtrvServerSession& session, const BtrvServerNames& names, const BtrvKey& key,
                        std::int64_t indexNumber, const BtrvBuildOrigin& origin);
  static int FinishBuild(BtrvServerSession& session, const BtrvServerNames& names, const BtrvKey& key,
                         std::int64_t indexNumber);
  static int DropBuild(BtrvServerSession& session, const BtrvServerNames& names, std::int64_t indexNumber);
  // The build's row; `found` false when the file has none.
  static int ReadBuild(BtrvServerSession& session, const BtrvServerNames& names, bool& found, BuildRow& row);
  // Whether the file has a build's table.
  static int HasBuild(BtrvServerSession& session, const BtrvServerNames& names, bool& has);
  // 85 while a live builder holds the file's build lock (inside a transaction or alone).
  static int RefuseWhileBuilt(BtrvServerSession& session, const BtrvServerNames& names);

  // The file row: 12 when the file does not exist on the server, 30 when it is not ours.
  static int ReadFile(BtrvServerSession& session, const BtrvServerNames& names, FileRow& row);
  // Every key, each with its index present and valid (30 otherwise).
  static int ReadKeys(BtrvServerSession& session, const BtrvServerNames& names, std::vector<StoredKey>& keys);
};
