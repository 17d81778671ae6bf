#pragma once
// The statements that read records through one key's index on the server, one per kind of
// seek, as SQL texts made from the engine's names.
//
// Every statement walks the key's index in its own order, never sorting: the key function's
// value, then the id for a key with duplicates (its index holds both). A step from a duplicate
// is one row comparison, (value, id) > ($1, $2), which the index answers as one range. Each
// statement also returns the file's key generation, on a row of its own when no record
// qualifies, so one round trip both reads and tells whether the keys it was made for are still
// the file's; and each numbers its records (n), so their order never rests on how the server
// joins the two.
//
// Parameters: $1 the ordered value sought or the position's value (bytea), $2 the position's
// id, $3 how many records to return (each statement is prepared with all three, whether it
// reads them or not). Columns: key_generation, id, data, n (id NULL: none).
//
// Thread-safety: pure functions.

#include <string>

#include "platform/btrieve/BtrvKey.h"
#include "platform/btrieve/BtrvSeek.h"
#include "platform/btrieve/BtrvServerNames.h"

class BtrvServerKeyQueries {
 public:
  static std::string Sql(const BtrvServerNames& names, const BtrvKey& key, std::int64_t indexNumber, BtrvSeek seek);
  // Whether `seek` walks the index backwards.
  static bool Backwards(BtrvSeek seek);
};
