#pragma once
// The SQL expression, over a record column `data` (bytea), of the ordered value of a key: the
// very bytes that BtrvKey::OrderRecord makes on the client, so that the server's bytea order
// (memcmp, all values of a key having its length) is the key order of the SQLite engine.
//
// It is built from IMMUTABLE built-in functions only (substring, get_byte, position, encode,
// decode, substr, translate, rpad, textcat), so it may stand in an IMMUTABLE SQL function that
// an index is built on and that the planner inlines. Per segment, by extended type:
// - STRING: its bytes; ZSTRING: its bytes up to the first zero, then zeros;
// - case-insensitive: each byte through the shared folding table (foundation/CaseFolding.h);
// - INTEGER, CURRENCY: bytes reversed (big-endian), the top one with its sign bit flipped;
// - UNSIGNED BINARY, DATE, TIME, TIMESTAMP: bytes reversed;
// - FLOAT: bytes reversed; a negative number all inverted, any other (and -0) with its sign
//   bit set;
// - descending: every bit inverted.
// The segments are worked in hexadecimal text (translate inverts a hex digit; a folding table
// is a 512-digit constant indexed by the byte), joined, and decoded once. Only numbers and
// constants that the engine derives from the parsed key, never text from a file, enter it.
//
// The expression reads the key's bytes within the record: the engine only stores records at
// least as long as the fixed record length, which every key segment lies in.
//
// Thread-safety: pure functions.

#include <string>

#include "platform/btrieve/BtrvKey.h"

class BtrvServerKeyExpression {
 public:
  static std::string Of(const BtrvKey& key);
};
