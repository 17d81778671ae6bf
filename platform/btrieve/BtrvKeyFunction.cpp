/*
 * Supplies the SQL function that computes a record's ordered key value, and the SQL text that
 * calls it. Expression writes a key's blocks as a hex literal; when SQLite runs the call,
 * KeyFunction rebuilds the key from that literal, caches it, and orders the record's bytes with
 * it.
 */
#include "platform/btrieve/BtrvKeyFunction.h"

#include <new>

#include "platform/btrieve/btrcall.h"

namespace {

void DeleteKey(void* key) { delete static_cast<BtrvKey*>(key); }

// The parsed key is cached on the constant argument for the statement's life.
BtrvKey* ParsedKeyArgument(sqlite3_context* context, sqlite3_value* blocks) {
  if (auto* cached = static_cast<BtrvKey*>(sqlite3_get_auxdata(context, 1))) return cached;
  auto* key = new (std::nothrow) BtrvKey();
  if (!key) return nullptr;
  // SQLite calls this through C code, which an exception must not cross, so a failed allocation
  // while parsing ends as a null key.
  try {
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(blocks));
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(blocks));
    if (!bytes || !BtrvKey::FromBlocks(bytes, size, *key)) {
      delete key;
      return nullptr;
    }
  } catch (...) {
    delete key;
    return nullptr;
  }
  sqlite3_set_auxdata(context, 1, key, DeleteKey);
  // SQLite owns the key from here and may already have destroyed it if it could not store it.
  // Asking again gives the live pointer or null, never a dangling one.
  return static_cast<BtrvKey*>(sqlite3_get_auxdata(context, 1));
}

void KeyFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
  const BtrvKey* key = ParsedKeyArgument(context, arguments[1]);
  if (!key) {
    sqlite3_result_error(context, "malformed key blocks", -1);
    return;
  }
  const auto* record = static_cast<const unsigned char*>(sqlite3_value_blob(arguments[0]));
  const auto size = record ? static_cast<std::size_t>(sqlite3_value_bytes(arguments[0])) : 0;
  // The shortcut needs the whole segment inside the record. A shorter record takes the general
  // path, which pads with zeros.
  if (key->IsPlainBytes() && key->Segments().front().offset + key->Length() <= size) {
    sqlite3_result_blob(context, record + key->Segments().front().offset, static_cast<int>(key->Length()),
                        SQLITE_TRANSIENT);
    return;
  }
  unsigned char ordered[BTRV_MAX_KEY_LENGTH];
  key->OrderRecord(record, size, ordered);
  // The buffer lives on this stack frame, so SQLite must take its own copy.
  sqlite3_result_blob(context, ordered, static_cast<int>(key->Length()), SQLITE_TRANSIENT);
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 0xF]);
  }
  return hex;
}

}  // namespace

int BtrvKeyFunction::Register(sqlite3* db) {
  return sqlite3_create_function_v2(db, "btrv_key", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    nullptr, KeyFunction, nullptr, nullptr, nullptr);
}

std::string BtrvKeyFunction::Expression(const BtrvKey& key) {
  // SQLite matches an expression index by its expression, so queries and index must both use this
  // text. The literal holds hex digits only and cannot end the quotes early.
  return "btrv_key(data, X'" + Hex(key.CodecBlocks()) + "')";
}
