#pragma once
// The key function that every index of a data file is built on: btrv_key(record, blocks)
// gives the ordered value (see BtrvKey) of the key that `blocks` describe, for the record.
// It is deterministic and innocuous, so the indexes of a file may use it while the schema is
// not trusted to call anything else.
// Thread-safety: Register is called once per connection, by the thread that opens it.

#include <sqlite3.h>

#include <string>

#include "platform/btrieve/BtrvKey.h"

class BtrvKeyFunction {
 public:
  // Registers the function on `db`; returns the SQLite result code.
  static int Register(sqlite3* db);
  // The SQL expression of the ordered value of `key` over the record column `data`: its
  // constant is the key's own blocks as the engine writes them, never text read from a file.
  static std::string Expression(const BtrvKey& key);
};
