#pragma once
// The statements that read records through one key's index, one named slot per kind of seek,
// each prepared when first used.
//
// Every statement reads the index in its own order alone: the ordered value, then the rowid
// that SQLite keeps after it in every index (insertion order among duplicates). A step within
// the duplicates of one value is a seek to (value, rowid) and one index step, never a sort of
// the remaining duplicates, so a walk through N records costs N index steps whatever the
// number of duplicates. Parameters: ?1 the ordered value sought or the position's value, ?2 the
// position's rowid.
//
// Thread-safety: used by the thread that uses the connection.

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "platform/btrieve/BtrvSeek.h"
#include "platform/btrieve/BtrvStatement.h"

class BtrvKeyQueries {
 public:
  BtrvKeyQueries(std::int64_t indexNumber, std::string expression)
      : indexNumber_(indexNumber), expression_(std::move(expression)) {}
  BtrvKeyQueries(const BtrvKeyQueries&) = delete;
  BtrvKeyQueries& operator=(const BtrvKeyQueries&) = delete;

  // The statement for `seek`, prepared on `db`; null when it cannot be prepared. Next and
  // Previous `withinDuplicates` stay on the position's value (the next or previous rowid);
  // otherwise they move to the next or previous value.
  BtrvStatement* For(sqlite3* db, BtrvSeek seek, bool withinDuplicates);
  std::int64_t IndexNumber() const { return indexNumber_; }

  // The SQL of that statement for the index `indexName` on `expression`.
  static std::string Sql(BtrvSeek seek, bool withinDuplicates, const std::string& indexName,
                         const std::string& expression);

 private:
  BtrvStatement& Slot(BtrvSeek seek, bool withinDuplicates);

  std::int64_t indexNumber_;
  std::string expression_;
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
