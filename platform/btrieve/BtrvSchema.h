#pragma once
// The tables and indexes of a data file's database, and the check that a database holds them
// and nothing else.
//
//   btrv_file    one row: record length, page size, file flags, record count, key generation
//                (raised by every change of the keys), the number of the next index, the owner's
//                hash and mode
//   btrv_key     one row per key: key number, index name, the key's blocks without the number
//   btrv_record  id INTEGER PRIMARY KEY (insertion order), data BLOB
//   btrv_index_<n>  the index of a key made with the file, on btrv_key(data, <its blocks>)
//                (BtrvKeyFunction); UNIQUE for a key without duplicates.
//   btrv_entries_<n>  the entries of a key made by Create Index, a table of its own:
//                (key BLOB, id INTEGER), the ordered value and the record's id, primary key
//                (key, id), WITHOUT ROWID, so that it orders exactly as an index does; the
//                engine's writes keep it (BtrvKeyEntries), and a build fills it while the file
//                stays open to writers (BtrvOnlineBuild). n counts up with the index numbers
//                and is never reused in a file, so renumbering a key never touches its storage.
//   btrv_build, btrv_build_log  only while a key is built (or after a builder died): the
//                build's row (key, entries table, progress, builder) and the changes writers
//                make meanwhile (BtrvBuildTables).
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
#include <optional>
#include <string>
#include <vector>

#include "platform/btrieve/BtrvFileDefinition.h"
#include "platform/btrieve/BtrvKey.h"

class BtrvSchema {
 public:
  static constexpr int kApplicationId = 0x56425452;  // marks a database as a data file of this engine
  static constexpr int kVersion = 1;
  // The build's tables, made and dropped together (BtrvBuildTables).
  static constexpr const char* kBuildTableSql =
      "CREATE TABLE btrv_build(id INTEGER PRIMARY KEY CHECK (id = 1), key_number INTEGER NOT NULL,"
      " entries_number INTEGER NOT NULL, blocks BLOB NOT NULL, phase INTEGER NOT NULL, done INTEGER NOT NULL,"
      " total INTEGER NOT NULL, started INTEGER NOT NULL, machine TEXT NOT NULL, user TEXT NOT NULL)";
  static constexpr const char* kBuildLogSql =
      "CREATE TABLE btrv_build_log(seq INTEGER PRIMARY KEY, id INTEGER NOT NULL, old BLOB, new BLOB)";

  // Where a key's entries live.
  enum class Storage { kIndex, kEntries };

  struct StoredKey {
    BtrvKey key;                   // with its key number
    std::int64_t indexNumber = 0;  // of its index or of its entries table
    Storage storage = Storage::kIndex;
  };

  // The key a build makes (with its number) and its entries table, from the build's row.
  struct StoredBuild {
    BtrvKey key;
    std::int64_t entriesNumber = 0;
  };

  // Makes the tables and the keys of `definition` in a database without them, inside the
  // caller's transaction; the key generation starts at `generation`, raised by each key. Returns a
  // status.
  static int Create(sqlite3* db, const BtrvFileDefinition& definition, std::int64_t generation);
  // Drops every table of the engine, and with them every index. Returns a status.
  static int Drop(sqlite3* db);
  // Adds `key` (with its number) as index `indexNumber`. Returns a status.
  static int AddKey(sqlite3* db, const BtrvKey& key, std::int64_t indexNumber);
  // Adds `key` (with its number) as the key whose entries fill table `entriesNumber`, which
  // exists. Returns a status.
  static int AddEntriesKey(sqlite3* db, const BtrvKey& key, std::int64_t entriesNumber);
  // Drops key `stored` (its index or its entries); with `renumber` the keys above it move down
  // by one. Returns a status.
  static int DropKey(sqlite3* db, const StoredKey& stored, bool renumber);
  // Reads every key and the build's row, checking that the schema is exactly the engine's (30
  // otherwise); `build` is empty when no build has its tables in the file.
  static int ReadKeys(sqlite3* db, std::vector<StoredKey>& keys, std::optional<StoredBuild>& build);

  static std::string IndexName(std::int64_t indexNumber);
  static std::string EntriesName(std::int64_t entriesNumber);
  // The statement that makes an entries table.
  static std::string EntriesSql(std::int64_t entriesNumber);
  // The storage's name of a stored key: its index's or its entries table's.
  static std::string StorageName(const StoredKey& stored);
};
