/*
 * Builds and caches the SELECT for each kind of seek through one key. SourceOf hides whether the
 * key lives in an SQLite index or an entries table, Sql combines its pieces with a condition and
 * an order, and For prepares the result in the slot that Slot picks.
 */
#include "platform/btrieve/BtrvKeyQueries.h"

#include "platform/btrieve/BtrvKeyFunction.h"

namespace {

// How the statements of one key name its records, its ordered value and their ids.
struct Source {
  std::string select;
  std::string value;
  std::string id;
};

Source SourceOf(const BtrvSchema::StoredKey& stored) {
  const std::string name = BtrvSchema::StorageName(stored);
  if (stored.storage == BtrvSchema::Storage::kIndex) {
    // INDEXED BY makes the prepare fail if the index cannot serve the query, instead of falling
    // back to a scan. The expression must match the indexed one for SQLite to use it.
    return {"SELECT id, data FROM btrv_record INDEXED BY " + name, BtrvKeyFunction::Expression(stored.key), "id"};
  }
  // CROSS JOIN keeps the entries outermost: they give the order, the records follow by id.
  return {"SELECT r.id, r.data FROM " + name + " AS k CROSS JOIN btrv_record AS r ON r.id = k.id", "k.key", "k.id"};
}

}  // namespace

BtrvKeyQueries::BtrvKeyQueries(const BtrvSchema::StoredKey& stored) : stored_(stored) {}

// Must pair seeks as Sql does, because a slot keeps the first SQL prepared in it. Next outside the
// duplicates shares a slot with Greater, and Previous with Less, as their SQL is the same.
BtrvStatement& BtrvKeyQueries::Slot(BtrvSeek seek, bool withinDuplicates) {
  switch (seek) {
    case BtrvSeek::kEqual: return equal_;
    case BtrvSeek::kNext: return withinDuplicates ? nextDuplicate_ : greater_;
    case BtrvSeek::kPrevious: return withinDuplicates ? previousDuplicate_ : less_;
    case BtrvSeek::kGreater: return greater_;
    case BtrvSeek::kGreaterOrEqual: return greaterOrEqual_;
    case BtrvSeek::kLess: return less_;
    case BtrvSeek::kLessOrEqual: return lessOrEqual_;
    case BtrvSeek::kFirst: return first_;
    case BtrvSeek::kLast: return last_;
  }
  return equal_;
}

BtrvStatement* BtrvKeyQueries::For(sqlite3* db, BtrvSeek seek, bool withinDuplicates) {
  BtrvStatement& statement = Slot(seek, withinDuplicates);
  if (!statement.IsPrepared() && statement.Prepare(db, Sql(seek, withinDuplicates, stored_)) != SQLITE_OK)
    return nullptr;
  return &statement;
}

// With ids 3, 7 and 9 under one value and the position on 7, Next within duplicates finds 9 and
// Previous finds 3; outside them, Next finds the lowest id of the next value.
std::string BtrvKeyQueries::Sql(BtrvSeek seek, bool withinDuplicates, const BtrvSchema::StoredKey& stored) {
  const Source source = SourceOf(stored);
  const std::string& e = source.value;
  const std::string& id = source.id;
  const std::string ascending = " ORDER BY " + e + ", " + id + " LIMIT 1";
  // Both columns descend, so a backward move lands on the highest id of the value it reaches.
  const std::string descending = " ORDER BY " + e + " DESC, " + id + " DESC LIMIT 1";
  const std::string& select = source.select;
  if (seek == BtrvSeek::kNext && withinDuplicates)
    return select + " WHERE " + e + " = ?1 AND " + id + " > ?2 ORDER BY " + id + " LIMIT 1";
  if (seek == BtrvSeek::kPrevious && withinDuplicates)
    return select + " WHERE " + e + " = ?1 AND " + id + " < ?2 ORDER BY " + id + " DESC LIMIT 1";
  switch (seek) {
    case BtrvSeek::kEqual: return select + " WHERE " + e + " = ?1 ORDER BY " + id + " LIMIT 1";
    case BtrvSeek::kNext:
    case BtrvSeek::kGreater: return select + " WHERE " + e + " > ?1" + ascending;
    case BtrvSeek::kGreaterOrEqual: return select + " WHERE " + e + " >= ?1" + ascending;
    case BtrvSeek::kPrevious:
    case BtrvSeek::kLess: return select + " WHERE " + e + " < ?1" + descending;
    case BtrvSeek::kLessOrEqual: return select + " WHERE " + e + " <= ?1" + descending;
    case BtrvSeek::kFirst: return select + ascending;
    case BtrvSeek::kLast: return select + descending;
  }
  return select;
}
