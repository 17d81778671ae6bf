#pragma once
// The names of what a linked data file is made of on its server, all in the schema `vormak`,
// each a quoted identifier of the engine's own making: the table name of the link (ASCII
// letters, digits and underscores, checked by BtrvLinkFile) with a suffix that starts with `#`,
// a character no table name has, so that no object of one data file can ever bear the name of
// another data file's object.
//
//   vormak."<T>"         the records: id bigint (identity, insertion order), data bytea
//   vormak."<T>#seq"     the sequence of the ids
//   vormak."<T>#file"    one row: the file's header, record count, key generation, owner
//   vormak."<T>#key"     one row per key: key number, index number, blocks
//   vormak."<T>#k<n>"    the function of the key of index number n: the ordered value of a record
//   vormak."<T>#<n>"     that key's index, on the function (and id, for keys with duplicates)
//   "vormak#<T>"         the channel on which commits on the table are announced
//
// Index numbers count up within a file and are never reused there; at most 13 digits keep
// every name within the server's 63 bytes.
//
// Thread-safety: a value.

#include <cstdint>
#include <string>

class BtrvServerNames {
 public:
  static constexpr const char* kSchema = "vormak";
  static constexpr std::int64_t kMaxIndexNumber = 9999999999999;

  // `table` must be a valid table name (BtrvLinkFile::IsValidTableName).
  explicit BtrvServerNames(std::string table) : table_(std::move(table)) {}

  const std::string& Table() const { return table_; }
  std::string Records() const { return Qualified(table_); }
  std::string Sequence() const { return Qualified(table_ + "#seq"); }
  std::string SequenceName() const { return Quoted(table_ + "#seq"); }
  std::string File() const { return Qualified(table_ + "#file"); }
  std::string Keys() const { return Qualified(table_ + "#key"); }
  std::string Build() const { return Qualified(table_ + "#build"); }
  std::string KeyFunction(std::int64_t indexNumber) const {
    return Qualified(table_ + "#k" + std::to_string(indexNumber));
  }
  std::string Index(std::int64_t indexNumber) const { return Quoted(table_ + "#" + std::to_string(indexNumber)); }
  // The channel as an identifier (LISTEN) and as the text pg_notify takes.
  std::string Channel() const { return Quoted(ChannelText()); }
  // The server's advisory locks of the file are keyed by the two numbers (space, the records
  // table's oid): kOpenLock held shared by every process that has the file open but not
  // exclusively, exclusively by an exclusive open; kBuildLock by the client building a key.
  // LockKey(space) is the SQL of those two numbers, the name given as parameter $1.
  static constexpr int kOpenLock = 0x56420001;
  static constexpr int kBuildLock = 0x56420002;
  static std::string LockKey(int space) {
    return std::to_string(space) + ", pg_catalog.to_regclass($1)::pg_catalog.oid::integer";
  }
  std::string ChannelText() const { return std::string(kSchema) + "#" + table_; }

  static std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

 private:
  std::string Qualified(const std::string& name) const { return std::string(kSchema) + "." + Quoted(name); }

  std::string table_;
};
