/*
 * Builds a JSON value as a tree and writes it as text, compact or indented. Numbers and booleans
 * are turned into their final text when made, while strings are kept raw and escaped only on
 * writing. Arrays and objects share one item list; an object also keeps a name list in step with
 * it, index by index. Write walks the tree recursively, passing the depth down for the
 * indentation.
 */
#include "tools/vix/Json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

void WriteString(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    // Unsigned, because a UTF-8 byte such as 0xC3 could be negative as a plain char and be taken
    // for a control character. Bytes from 0x80 up are copied as they are.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void NewLine(std::string& out, bool indented, int depth) {
  if (!indented) return;
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

}  // namespace

Json Json::Bool(bool value) {
  Json json;
  json.kind_ = Kind::kLiteral;
  json.text_ = value ? "true" : "false";
  return json;
}

Json Json::Number(std::int64_t value) {
  Json json;
  json.kind_ = Kind::kLiteral;
  json.text_ = std::to_string(value);
  return json;
}

Json Json::Number(double value) {
  Json json;
  // JSON has no numeral for NaN or the infinities, so they give a default Json.
  if (!std::isfinite(value)) return json;
  char text[32];
  // Seventeen digits read back as the same double, so this text stands when no shorter one does.
  // For 0.1 the loop stops at one digit, "0.1".
  std::snprintf(text, sizeof text, "%.17g", value);
  // The shortest form that reads back as the same double.
  for (int digits = 1; digits < 17; ++digits) {
    char shorter[32];
    std::snprintf(shorter, sizeof shorter, "%.*g", digits, value);
    if (std::strtod(shorter, nullptr) == value) {
      std::snprintf(text, sizeof text, "%s", shorter);
      break;
    }
  }
  json.kind_ = Kind::kLiteral;
  json.text_ = text;
  return json;
}

// Writes value divided by ten to the power of scale, working on the digits so that no rounding
// occurs: -1250 with scale 2 gives "12.50", then "-12.5".
Json Json::Decimal(std::int64_t value, int scale) {
  Json json;
  json.kind_ = Kind::kLiteral;
  const bool negative = value < 0;
  // The magnitude as unsigned, so that the smallest 64-bit value is written too.
  std::string digits = std::to_string(negative ? 0 - static_cast<std::uint64_t>(value)
                                               : static_cast<std::uint64_t>(value));
  if (scale > 0) {
    const auto places = static_cast<std::size_t>(scale);
    // Leaves at least one digit before the point: 5 with scale 3 becomes "0005", then "0.005".
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, ".");
    while (digits.back() == '0') digits.pop_back();
    // Zeros are stripped only as far as the point, so 1200 with scale 2 comes to "12." and then
    // "12".
    if (digits.back() == '.') digits.pop_back();
  }
  json.text_ = (negative && digits != "0" ? "-" : "") + digits;
  return json;
}

Json Json::String(std::string utf8) {
  Json json;
  json.kind_ = Kind::kString;
  json.text_ = std::move(utf8);
  return json;
}

Json Json::Array() {
  Json json;
  json.kind_ = Kind::kArray;
  return json;
}

Json Json::Object() {
  Json json;
  json.kind_ = Kind::kObject;
  return json;
}

// For arrays only: no name is added, and WriteTo expects one for each item of an object.
Json& Json::Push(Json value) {
  items_.push_back(std::move(value));
  return *this;
}

// A name already present keeps its place and gets the new value; others are written in the order
// they were first set.
Json& Json::Set(const std::string& name, Json value) {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) {
      items_[i] = std::move(value);
      return *this;
    }
  }
  names_.push_back(name);
  items_.push_back(std::move(value));
  return *this;
}

std::string Json::Write(bool indented) const {
  std::string out;
  WriteTo(out, indented, 0);
  return out;
}

void Json::WriteTo(std::string& out, bool indented, int depth) const {
  switch (kind_) {
    case Kind::kNull: out += "null"; return;
    case Kind::kLiteral: out += text_; return;
    case Kind::kString: WriteString(out, text_); return;
    case Kind::kArray:
    case Kind::kObject: break;
  }
  const bool object = kind_ == Kind::kObject;
  out += object ? '{' : '[';
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) out += ',';
    NewLine(out, indented, depth + 1);
    if (object) {
      WriteString(out, names_[i]);
      out += indented ? ": " : ":";
    }
    items_[i].WriteTo(out, indented, depth + 1);
  }
  // An empty array or object stays on one line, as [] or {}.
  if (!items_.empty()) NewLine(out, indented, depth);
  out += object ? '}' : ']';
}
