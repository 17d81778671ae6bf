#pragma once
// The statements on the entries table of one key (BtrvSchema: btrv_entries_<n>), each
// prepared when first used: what the engine's writes run to keep a key made by Create Index,
// and what a build runs to bring the entries it wrote up to date with the writers' changes.
// Values are ordered values (BtrvKey), ids are records' ids.
//
// Thread-safety: used by the thread that uses the connection.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/btrieve/BtrvStatement.h"

class BtrvKeyEntries {
 public:
  explicit BtrvKeyEntries(std::int64_t entriesNumber);
  BtrvKeyEntries(const BtrvKeyEntries&) = delete;
  BtrvKeyEntries& operator=(const BtrvKeyEntries&) = delete;

  // Each returns a status.
  int Add(sqlite3* db, const unsigned char* value, std::size_t length, std::int64_t id);
  // Adds the entry unless it is there already.
  int AddIfAbsent(sqlite3* db, const unsigned char* value, std::size_t length, std::int64_t id);
  // Removes the entry if it is there.
  int Remove(sqlite3* db, const unsigned char* value, std::size_t length, std::int64_t id);
  // `taken`: whether a record other than `id` holds `value`.
  int TakenByOther(sqlite3* db, const unsigned char* value, std::size_t length, std::int64_t id, bool& taken);

 private:
  int Change(sqlite3* db, BtrvStatement& statement, const unsigned char* value, std::size_t length, std::int64_t id);

  std::string add_;
  std::string addIfAbsent_;
  std::string remove_;
  std::string takenByOther_;
  BtrvStatement addStatement_{add_.c_str()};
  BtrvStatement addIfAbsentStatement_{addIfAbsent_.c_str()};
  BtrvStatement removeStatement_{remove_.c_str()};
  BtrvStatement takenByOtherStatement_{takenByOther_.c_str()};
};
