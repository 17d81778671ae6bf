#pragma once
// Where a position block stands for Get Next and Get Previous, Update and Delete: the key it
// last read or inserted through, that record's ordered key value and its rowid. It names the
// record, not a connection's cursor, so any connection on the file can go on from it.
// Thread-safety: a value.

#include <cstdint>
#include <vector>

struct BtrvPosition {
  int keyNumber = -1;  // -1: the record can be updated or deleted, not stepped from
  std::vector<unsigned char> ordered;
  std::int64_t id = 0;
  bool onRecord = false;
};
