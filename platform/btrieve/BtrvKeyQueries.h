#pragma once
// The statements that read records through one key, one named slot per kind of seek, each
// prepared when first used.
//
// Every statement reads the key's storage in its own order alone: the ordered value, then the
// record's id (insertion order among duplicates) — the rowid that SQLite keeps after the value
// in an index, or the second column of an entries table, which is joined back to the record.
// A step within the duplicates of one value is a seek to (value, id) and one step, never a
// sort of the remaining duplicates, so a walk through N records costs N steps whatever the
// number of duplicates. Parameters: ?1 the ordered value sought or the position's value, ?2
// the position's id.
//
// Thread-safety: used by the thread that uses the connection.

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "platform/btrieve/BtrvSchema.h"
#include "platform/btrieve/BtrvSeek.h"
#include "platform/btrieve/BtrvStatement.h"

class BtrvKeyQueries {
 public:
  explicit BtrvKeyQueries(const BtrvSchema::StoredKey& stored);
  BtrvKeyQueries(const BtrvKeyQueries&) = delete;
  BtrvKeyQueries& operator=(const BtrvKeyQueries&) = delete;

  // The statement for `seek`, prepared on `db`; null when it cannot be prepared. Next and
  // Previous `withinDuplicates` stay on the position's value (the next or previous id);
  // otherwise they move to the next or previous value.
  BtrvStatement* For(sqlite3* db, BtrvSeek seek, bool withinDuplicates);
  std::int64_t IndexNumber() const { return stored_.indexNumber; }
  BtrvSchema::Storage Storage() const { return stored_.storage; }

  // The SQL of that statement for the key `stored`.
  static std::string Sql(BtrvSeek seek, bool withinDuplicates, const BtrvSchema::StoredKey& stored);

 private:
  BtrvStatement& Slot(BtrvSeek seek, bool withinDuplicates);

  BtrvSchema::StoredKey stored_;
  BtrvStatement equal_;
  BtrvStatement greater_;
  BtrvStatement greaterOrEqual_;
  BtrvStatement less_;
  BtrvStatement lessOrEqual_;
  BtrvStatement first_;
  BtrvStatement last_;
  BtrvStatement nextDuplicate_;
  BtrvStatement previousDuplicate_;
};
