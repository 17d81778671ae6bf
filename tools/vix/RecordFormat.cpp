/*
 * Translates between the raw bytes of a record and readable values, in both directions. KindOf
 * reduces the dictionary's type codes to a few kinds, and both ElementJson and BytesOf switch on
 * that kind, so a change to a byte layout has to be made on both sides. RecordJson and RecordText
 * walk the table through ForEachVariable, which holds the handler's lock meanwhile. Text output
 * reuses the JSON form except for strings. A size that a kind cannot decode is shown as
 * hexadecimal on output and refused on input.
 */
#include "tools/vix/RecordFormat.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DVariable.h"
#include "sources/VIxBtrvFile.h"
#include "tools/vix/Text.h"

namespace {

enum class Kind { kText, kInteger, kFloat, kDate, kTime, kCurrency, kUnsigned };

// A code that is not listed falls to kUnsigned, so an unknown type still prints as a number or as
// hexadecimal instead of failing.
Kind KindOf(const DVariable& variable) {
  const int type = variable.GetType();
  if (VIxBtrvFile::IsStringType(type) || type == 19) return Kind::kText;
  switch (type) {
    case 1:
    case 12:
    case 15:
    case 20:
    case 26: return Kind::kInteger;
    case 2:
    case 23: return Kind::kFloat;
    case 4: return Kind::kDate;
    case 5: return Kind::kTime;
    case 29: return Kind::kCurrency;
    default: return Kind::kUnsigned;
  }
}

// Signed shifts by the bit count less one, so a size of 0 must be kept away from it; this test
// does that for ElementJson.
bool IsWholeSize(unsigned long size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// Collects the bytes from the last, most significant one down, then extends the sign. The two
// bytes FE FF give 0xFFFE; bit 15 is set, so the upper 48 bits are filled with ones and the result
// is -2.
std::int64_t Signed(const unsigned char* bytes, unsigned long size) {
  std::uint64_t value = 0;
  for (unsigned long i = size; i-- > 0;) value = value << 8 | bytes[i];
  const unsigned bits = static_cast<unsigned>(size) * 8;
  // Eight bytes already fill the value, and a shift by 64 would be undefined, hence the test on
  // bits first.
  if (bits < 64 && (value >> (bits - 1)) != 0) value |= ~std::uint64_t{0} << bits;
  return static_cast<std::int64_t>(value);
}

// Takes at most 8 bytes; with more, the high ones would be shifted out. A size of 0 gives 0.
std::uint64_t Unsigned(const unsigned char* bytes, unsigned long size) {
  std::uint64_t value = 0;
  for (unsigned long i = size; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

// Keeps the order of the bytes in the record, so the result is a dump and not a number in
// hexadecimal: 0A FF gives "0aff".
std::string Hex(const unsigned char* bytes, unsigned long size) {
  std::string text;
  char pair[3];
  for (unsigned long i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

// The end is sought first and the blanks are cut back from there, so "AB  " followed by a zero
// byte and leftovers gives "AB". A field filled to its last byte needs no terminator.
std::string TextBytes(const unsigned char* bytes, unsigned long size) {
  std::size_t length = 0;
  while (length < size && bytes[length] != 0) ++length;
  while (length > 0 && bytes[length - 1] == ' ') --length;
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

// A size other than 4 is read as 8 bytes, so callers check the size first. Copying avoids reading
// a float at an address that may not be aligned for it.
double Floating(const unsigned char* bytes, unsigned long size) {
  if (size == 4) {
    float value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The bytes 0F 03 E8 07 give "2024-03-15": the year is 0x07E8, low byte first. Bytes out of range
// still fit the buffer, at 13 characters at the longest.
std::string DateText(const unsigned char* bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", bytes[2] | bytes[3] << 8, bytes[1], bytes[0]);
  return text;
}

// Stored from the smallest unit up, so the bytes are printed backwards. The longest result,
// "255:255:255.255", fills the 16 bytes exactly with its terminator.
std::string TimeText(const unsigned char* bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%02u", bytes[3], bytes[2], bytes[1], bytes[0]);
  return text;
}

// One element as a JSON value.
Json ElementJson(const DVariable& variable, const unsigned char* bytes) {
  const unsigned long size = variable.GetSize();
  switch (KindOf(variable)) {
    case Kind::kText: return Json::String(Utf8Of(TextBytes(bytes, size)));
    case Kind::kInteger:
      return IsWholeSize(size) ? Json::Number(Signed(bytes, size)) : Json::String(Hex(bytes, size));
    case Kind::kFloat:
      return size == 4 || size == 8 ? Json::Number(Floating(bytes, size)) : Json::String(Hex(bytes, size));
    case Kind::kDate:
      if (size != 4) return Json::String(Hex(bytes, size));
      // An all-zero date means no date and becomes null, where DateText would print "0000-00-00".
      return Unsigned(bytes, 4) == 0 ? Json() : Json::String(DateText(bytes));
    case Kind::kTime: return size == 4 ? Json::String(TimeText(bytes)) : Json::String(Hex(bytes, size));
    // The integer counts ten-thousandths, so 12500 stands for 1.25 and no floating point is
    // involved.
    case Kind::kCurrency: return size == 8 ? Json::Decimal(Signed(bytes, 8), 4) : Json::String(Hex(bytes, size));
    case Kind::kUnsigned:
      return size <= 8 ? Json::Number(static_cast<std::int64_t>(Unsigned(bytes, size)))
                       : Json::String(Hex(bytes, size));
  }
  return Json();
}

// One element as text for the terminal: texts as they stand, null as "-".
std::string ElementText(const DVariable& variable, const unsigned char* bytes) {
  // Strings do not go through JSON, whose quotes and escapes would show up on the terminal.
  if (KindOf(variable) == Kind::kText) return TerminalOf(TextBytes(bytes, variable.GetSize()));
  const std::string json = ElementJson(variable, bytes).Write();
  if (json == "null") return "-";
  // The strings that reach this point are dates, times or hexadecimal. They hold nothing that JSON
  // escapes, so dropping the two quotes is enough.
  return json.front() == '"' ? json.substr(1, json.size() - 2) : json;
}

// The walk keeps its place in the table between GetFirstVariable and GetNextVariable, so visit
// must not start another walk of the same table.
template <class Visit>
void ForEachVariable(DRubricTable* table, std::size_t length, Visit&& visit) {
  table->m_pHandler->Lock(1);
  for (DVariable* variable = table->GetFirstVariable(); variable != nullptr; variable = table->GetNextVariable()) {
    // The end of the last element counts, not the start of the first: with 66 bytes, a 4-byte
    // variable at offset 64 is left out, and with 68 it is kept.
    if (variable->IsSkipped() || variable->GetOffset() + variable->GetCount() * variable->GetSize() > length)
      continue;
    visit(*variable);
  }
  table->m_pHandler->UnLock(1);
}

// The whole text must be a decimal number: "12x" and an empty text are refused. errno is cleared
// first because strtoll sets it on overflow but does not reset it on success.
bool ParseSigned(const std::string& text, std::int64_t& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && *end == 0 && errno == 0;
}

// The caller sizes bytes beforehand. Negative values arrive as two's complement, so -2 on two
// bytes is stored as FE FF.
void PutLittleEndian(std::uint64_t value, unsigned long size, std::vector<unsigned char>& bytes) {
  for (unsigned long i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// "123", "-4.5", "0.0001": ten-thousandths, exactly.
bool ParseCurrency(const std::string& text, std::int64_t& value) {
  const std::size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  // More than four decimals are refused rather than rounded, and this also keeps the padding count
  // below from going under zero.
  if (fraction.size() > 4 || fraction.find_first_not_of("0123456789") != std::string::npos) return false;
  fraction.append(4 - fraction.size(), '0');
  // The sign is read from the text because "-0.5" has a whole part of 0, which cannot carry it.
  // For "-4.5" the parts are -4 and 5000, giving -40000 - 5000 = -45000.
  const bool negative = !whole.empty() && whole[0] == '-';
  std::int64_t units = 0;
  std::int64_t parts = 0;
  if (whole.empty() || whole == "-") whole += "0";
  if (!ParseSigned(whole, units) || !ParseSigned(fraction, parts)) return false;
  value = units * 10000 + (negative ? -parts : parts);
  return true;
}

}  // namespace

Json RecordJson(DRubricTable* table, const unsigned char* record, std::size_t length) {
  Json object = Json::Object();
  ForEachVariable(table, length, [&](const DVariable& variable) {
    const unsigned char* at = record + variable.GetOffset();
    if (variable.GetCount() == 1) {
      object.Set(Utf8Of(variable.GetDDFName()), ElementJson(variable, at));
      return;
    }
    Json elements = Json::Array();
    for (unsigned short i = 0; i < variable.GetCount(); ++i)
      elements.Push(ElementJson(variable, at + i * variable.GetSize()));
    object.Set(Utf8Of(variable.GetDDFName()), elements);
  });
  return object;
}

std::string RecordText(DRubricTable* table, const unsigned char* record, std::size_t length) {
  std::string text;
  ForEachVariable(table, length, [&](const DVariable& variable) {
    const unsigned char* at = record + variable.GetOffset();
    std::string value;
    for (unsigned short i = 0; i < variable.GetCount(); ++i) {
      value += (i == 0 ? "" : ",") + ElementText(variable, at + i * variable.GetSize());
    }
    text += (text.empty() ? "" : "  ") + TerminalOf(variable.GetDDFName()) + "=" +
            (variable.GetCount() > 1 ? "[" + value + "]" : value);
  });
  return text;
}

bool BytesOf(const DVariable& variable, const std::string& text, std::vector<unsigned char>& bytes) {
  const unsigned long size = variable.GetSize();
  // The zeros serve as the padding after a text shorter than the variable.
  bytes.assign(size, 0);
  std::int64_t whole = 0;
  switch (KindOf(variable)) {
    case Kind::kText: {
      const Chaine converted = CodePageOf(text);
      // The length is taken after conversion to the code page, where an accented letter is one
      // byte. A longer text is cut, without a terminator.
      std::memcpy(bytes.data(), static_cast<const char*>(converted),
                  std::min<std::size_t>(converted.Length(), size));
      return true;
    }
    case Kind::kInteger:
      if (!IsWholeSize(size) || !ParseSigned(text, whole)) return false;
      PutLittleEndian(static_cast<std::uint64_t>(whole), size, bytes);
      return true;
    case Kind::kFloat: {
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != 0) return false;
      if (size == 4) {
        const auto single = static_cast<float>(value);
        std::memcpy(bytes.data(), &single, sizeof single);
      } else if (size == 8) {
        std::memcpy(bytes.data(), &value, sizeof value);
      } else {
        return false;
      }
      return true;
    }
    case Kind::kDate: {
      unsigned year = 0, month = 0, day = 0;
      char rest = 0;
      // The trailing %c detects leftovers: "2024-03-15x" converts four items instead of three and
      // is refused.
      if (size != 4 || std::sscanf(text.c_str(), "%4u-%2u-%2u%c", &year, &month, &day, &rest) != 3) return false;
      bytes = {static_cast<unsigned char>(day), static_cast<unsigned char>(month),
               static_cast<unsigned char>(year & 0xFF), static_cast<unsigned char>(year >> 8)};
      // Checked after the assignment, so bytes is overwritten even when the date is refused. The
      // all-zero date shown as null cannot be typed, as its month is 0.
      return month >= 1 && month <= 12 && day >= 1 && day <= 31;
    }
    case Kind::kTime: {
      unsigned hours = 0, minutes = 0, seconds = 0, hundredths = 0;
      // Hours and minutes are required; seconds and hundredths stay 0 when absent, so "14:30"
      // becomes 00 00 1E 0E.
      if (size != 4 || std::sscanf(text.c_str(), "%2u:%2u:%2u.%2u", &hours, &minutes, &seconds, &hundredths) < 2) {
        return false;
      }
      bytes = {static_cast<unsigned char>(hundredths), static_cast<unsigned char>(seconds),
               static_cast<unsigned char>(minutes), static_cast<unsigned char>(hours)};
      return true;
    }
    case Kind::kCurrency:
      if (size != 8 || !ParseCurrency(text, whole)) return false;
      PutLittleEndian(static_cast<std::uint64_t>(whole), size, bytes);
      return true;
    case Kind::kUnsigned:
      if (size > 8 || !ParseSigned(text, whole) || whole < 0) return false;
      PutLittleEndian(static_cast<std::uint64_t>(whole), size, bytes);
      return true;
  }
  return false;
}
