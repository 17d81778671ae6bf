#pragma once
// Json: a JSON value built in memory and written as one document: null, true and false,
// numbers (whole, exact decimals, floating point), UTF-8 strings, arrays, and objects whose
// members keep the order they were set in.
//
// Thread-safety: a plain value.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Json {
 public:
  Json() = default;  // null
  static Json Bool(bool value);
  static Json Number(std::int64_t value);
  static Json Number(double value);  // null for a value JSON cannot hold (NaN, infinities)
  // value / 10^scale, written exactly: Decimal(12345, 2) is 123.45.
  static Json Decimal(std::int64_t value, int scale);
  static Json String(std::string utf8);
  static Json Array();
  static Json Object();

  // Appends to an array.
  Json& Push(Json value);
  // Sets an object's member (appended the first time).
  Json& Set(const std::string& name, Json value);

  // The document in one line, or indented by two spaces a level.
  std::string Write(bool indented = false) const;

 private:
  enum class Kind { kNull, kLiteral, kString, kArray, kObject };
  void WriteTo(std::string& out, bool indented, int depth) const;

  Kind kind_ = Kind::kNull;
  std::string text_;  // a literal's text (true, 12, -3.5) or a string's value
  std::vector<Json> items_;
  std::vector<std::string> names_;  // an object's member names, beside items_
};
