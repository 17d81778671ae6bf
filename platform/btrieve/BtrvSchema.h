#pragma once
// The tables and indexes of a data file's database, and the check that a database holds them
// and nothing else.
//
//   btrv_file    one row: record length, page size, file flags, record count, key generation
//                (raised by every change of the keys), the number of the next index, the owner's
//                hash and mode
//   btrv_key     one row per key: key number, index name, the key's blocks without the number
//   btrv_record  id INTEGER PRIMARY KEY (insertion order), data BLOB
//   btrv_index_<n>  the index of a key, on btrv_key(data, <its blocks>) (BtrvKeyFunction);
//                UNIQUE for a key without duplicates. n counts up and is never reused in a
//                file, so renumbering a key never touches its index.
//
// Nothing read from a file becomes SQL: an index name is made from its number, the number is
// read from the stored name only when that name has exactly the form above, and every
// statement is prepared alone. A database whose schema holds anything else, or whose names,
// keys and indexes do not agree, is not one of ours (30): triggers, views, other tables or
// indexes, index texts other than the one its key gives.
//
// Thread-safety: functions on a connection, used by the thread that uses it.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/btrieve/BtrvFileDefinition.h"
#include "platform/btrieve/BtrvKey.h"

class BtrvSchema {
 public:
  static constexpr int kApplicationId = 0x56425452;  // marks a database as a data file of this engine
  static constexpr int kVersion = 1;

  struct StoredKey {
    BtrvKey key;  // with its key number
    std::int64_t indexNumber = 0;
  };

  // Makes the tables and the keys of `definition` in a database without them, inside the
  // caller's transaction; the key generation starts at `generation`, raised by each key. Returns a
  // status.
  static int Create(sqlite3* db, const BtrvFileDefinition& definition, std::int64_t generation);
  // Drops the tables, and with them every index. Returns a status.
  static int Drop(sqlite3* db);
  // Adds `key` (with its number) as index `indexNumber`. Returns a status.
  static int AddKey(sqlite3* db, const BtrvKey& key, std::int64_t indexNumber);
  // Drops key `keyNumber`, whose index is `indexNumber`; with `renumber` the keys above it move
  // down by one. Returns a status.
  static int DropKey(sqlite3* db, int keyNumber, std::int64_t indexNumber, bool renumber);
  // Reads every key, checking that the schema is exactly the engine's (30 otherwise).
  static int ReadKeys(sqlite3* db, std::vector<StoredKey>& keys);

  static std::string IndexName(std::int64_t indexNumber);
};
