/*
 * Makes the SELECT behind each seek: Sql chooses a condition on the key's value and a walking
 * direction, and joins what it finds to the file's header row.
 */
#include "platform/btrieve/BtrvServerKeyQueries.h"

bool BtrvServerKeyQueries::Backwards(BtrvSeek seek) {
  switch (seek) {
    case BtrvSeek::kPrevious:
    case BtrvSeek::kLess:
    case BtrvSeek::kLessOrEqual:
    case BtrvSeek::kLast: return true;
    default: return false;
  }
}

std::string BtrvServerKeyQueries::Sql(const BtrvServerNames& names, const BtrvKey& key, std::int64_t indexNumber,
                                      BtrvSeek seek) {
  const std::string k = names.KeyFunction(indexNumber) + "(data)";
  const bool duplicates = key.AllowsDuplicates();
  const bool backwards = Backwards(seek);
  const std::string direction = backwards ? " DESC" : "";
  // The id runs in the same direction as the value, so stepping back meets duplicates in exactly
  // the reverse order. With a limit of 1, an equal seek therefore gives the duplicate with the
  // lowest id, and a last seek the one with the highest.
  const std::string order = k + direction + (duplicates ? ", id" + direction : "");
  std::string condition;
  switch (seek) {
    case BtrvSeek::kEqual: condition = k + " = $1"; break;
    case BtrvSeek::kNext: condition = duplicates ? "(" + k + ", id) > ($1, $2)" : k + " > $1"; break;
    case BtrvSeek::kPrevious: condition = duplicates ? "(" + k + ", id) < ($1, $2)" : k + " < $1"; break;
    case BtrvSeek::kGreater: condition = k + " > $1"; break;
    case BtrvSeek::kGreaterOrEqual: condition = k + " >= $1"; break;
    case BtrvSeek::kLess: condition = k + " < $1"; break;
    case BtrvSeek::kLessOrEqual: condition = k + " <= $1"; break;
    case BtrvSeek::kFirst:
    case BtrvSeek::kLast: condition = "true"; break;
  }
  return "SELECT f.key_generation, r.id, r.data, r.n FROM " + names.File() +
         " f LEFT JOIN LATERAL (SELECT id, data, row_number() OVER (ORDER BY " + order + ") AS n FROM " +
         names.Records() + " WHERE " + condition + " ORDER BY " + order + " LIMIT $3) r ON true WHERE f.id = 1";
}
