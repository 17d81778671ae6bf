/*
 * Builds, compares, searches, cuts and extends texts held in shared, reference-counted buffers.
 * Searches and comparisons only read; in-place changes go through Resize or MakeUnique, which
 * first move the value to a buffer of its own when others share it. Either call may replace text_,
 * so a pointer taken from it earlier must not be used afterwards. Where bytes are copied out of an
 * old buffer, its reference is dropped only after the copy.
 */
#include "foundation/Chaine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/CaseFolding.h"

namespace {

constexpr char kBlanks[] = " \t\r\n\v\f";

// strchr also matches the zero that ends kBlanks, so a zero byte inside a text must be ruled out
// first or trimming would eat it.
bool IsBlank(char c) noexcept { return c != '\0' && std::strchr(kBlanks, c) != nullptr; }

// Every const char* entry reads null as the empty text: no null reaches memcmp or strlen.
const char* OrEmpty(const char* text) noexcept { return text == nullptr ? "" : text; }

unsigned int LengthOf(const char* text) noexcept { return static_cast<unsigned int>(std::strlen(OrEmpty(text))); }

// Lexicographic order of two byte ranges as unsigned bytes, the shorter first on a tie.
int CompareRanges(const char* a, unsigned int aLength, const char* b, unsigned int bLength) noexcept {
  int order = std::memcmp(a, b, std::min(aLength, bLength));
  if (order != 0) return order;
  // The common part is equal here, so length decides: "ab" against "abc" compares two equal bytes,
  // then 2 < 3 gives -1.
  return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

// Reads an optional sign and the decimal digits after leading white space. The magnitude
// saturates at 2^32 (one above the largest 32-bit unsigned value), enough for every caller.
struct ParsedNumber {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

ParsedNumber ParseDecimal(const char* text) noexcept {
  constexpr std::uint64_t kCeiling = std::uint64_t{1} << 32;
  ParsedNumber parsed;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  if (*text == '+' || *text == '-') parsed.negative = *text++ == '-';
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Clamping after each digit keeps the next product at most 2^32 * 10 + 9, far inside 64 bits,
    // however many digits follow.
    parsed.magnitude = std::min(kCeiling, parsed.magnitude * 10 + static_cast<unsigned>(*text - '0'));
  }
  return parsed;
}

// The buffer length (with the zero) of a text of length + more bytes. A text that would not
// fit the 32-bit length field ends the process, as a failed allocation does.
std::uint32_t LengthWithZero(unsigned int length, unsigned int more) noexcept {
  // Summed in 64 bits, since 32 could wrap. The limit also leaves room for growth by 32768:
  // 0xFFFF0000 + 0x8000 is 0xFFFF8000, still a 32-bit value.
  std::uint64_t total = std::uint64_t{length} + more + 1;
  if (total > 0xFFFF0000u) std::abort();
  return static_cast<std::uint32_t>(total);
}

}  // namespace

Chaine::Chaine(const char* text) : Chaine(text, LengthOf(text)) {}

Chaine::Chaine(const char* text, unsigned int length) {
  if (text == nullptr || length == 0) {
    text_ = TextBuffer::AcquireEmpty();
    return;
  }
  TextBufferHeader* header = TextBuffer::Allocate(LengthWithZero(length, 0));
  std::memcpy(header->Text(), text, length);
  text_ = header->Text();
}

Chaine& Chaine::operator=(const Chaine& other) noexcept {
  // The new reference is taken before the old one is dropped. On self-assignment a count of 1 goes
  // to 2 and back; the other order would reach 0 and free the text being assigned.
  other.Header()->references.fetch_add(1, std::memory_order_relaxed);
  TextBuffer::Unreference(Header());
  text_ = other.text_;
  return *this;
}

Chaine& Chaine::operator=(Chaine&& other) noexcept {
  if (this != &other) {
    char* taken = other.text_;
    // The moved-from value gets the empty buffer, so its pointer stays non-null and its destructor
    // has a reference of its own to drop.
    other.text_ = TextBuffer::AcquireEmpty();
    TextBuffer::Unreference(Header());
    text_ = taken;
  }
  return *this;
}

Chaine& Chaine::operator=(const char* text) {
  // Building the new value first keeps text valid when it points into this value.
  Chaine copy(text);
  return *this = static_cast<Chaine&&>(copy);
}

char Chaine::operator[](int position) const noexcept {
  return position < 0 ? '\0' : (*this)[static_cast<std::size_t>(position)];
}

char Chaine::operator[](unsigned int position) const noexcept { return (*this)[static_cast<std::size_t>(position)]; }

char Chaine::operator[](std::size_t position) const noexcept { return position < Length() ? text_[position] : '\0'; }

// Testing only this text for its end is enough: where other ends first, its zero differs from the
// current byte and stops the loop. "ab" against "a" gives 98 - 0, a positive result.
int Chaine::Compare(const char* other) const noexcept {
  const auto* a = reinterpret_cast<const unsigned char*>(text_);
  const auto* b = reinterpret_cast<const unsigned char*>(OrEmpty(other));
  while (*a != 0 && *a == *b) ++a, ++b;
  return static_cast<int>(*a) - static_cast<int>(*b);
}

// Can stop the way Compare does because only the zero byte folds to zero. "abc" against "ABD"
// gives 67 - 68 = -1.
int Chaine::CompareNoCase(const char* other) const noexcept {
  const auto* a = reinterpret_cast<const unsigned char*>(text_);
  const auto* b = reinterpret_cast<const unsigned char*>(OrEmpty(other));
  while (*a != 0 && FoldCase(*a) == FoldCase(*b)) ++a, ++b;
  return static_cast<int>(FoldCase(*a)) - static_cast<int>(FoldCase(*b));
}

bool Chaine::IsSameNoCase(const Chaine& other) const noexcept {
  return EqualsNoCase(text_, Length(), other.text_, other.Length());
}

Chaine Chaine::FormatList(const char* format, va_list arguments) {
  Chaine result;
  if (format == nullptr) return result;
  char first[256];
  va_list again;
  // vsnprintf uses up arguments, so a possible second pass needs its own copy, made before the
  // first.
  va_copy(again, arguments);
  int length = std::vsnprintf(first, sizeof first, format, arguments);
  // The returned length excludes the zero: 255 bytes fit the local buffer, 256 need the second
  // pass. A result of 0 or an error leaves the text empty.
  if (length > 0 && static_cast<std::size_t>(length) < sizeof first) {
    result = Chaine(first, static_cast<unsigned int>(length));
  } else if (length > 0) {
    result.Resize(LengthWithZero(static_cast<unsigned int>(length), 0), false);
    std::vsnprintf(result.text_, static_cast<std::size_t>(length) + 1, format, again);
  }
  va_end(again);
  return result;
}

Chaine Chaine::Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Chaine result = FormatList(format, arguments);
  va_end(arguments);
  return result;
}

Chaine& Chaine::AppendFormat(const char* format, ...) {
  // Formatted apart first: the arguments may point into this value's own text.
  va_list arguments;
  va_start(arguments, format);
  Chaine added = FormatList(format, arguments);
  va_end(arguments);
  return IsEmpty() ? (*this = static_cast<Chaine&&>(added)) : (*this += added);
}

int Chaine::Find(const char* text, unsigned int from) const noexcept {
  unsigned int length = Length();
  unsigned int wanted = LengthOf(text);
  // from is checked first, so that length - from cannot wrap below zero.
  if (from > length || wanted > length - from) return -1;
  if (wanted == 0) return static_cast<int>(from);
  // The last position where a match can still fit. In "banana", "na" from 3 gives position 4;
  // memchr finds the n there and the comparison succeeds, so 4 is returned.
  const char* last = text_ + (length - wanted);
  for (const char* p = text_ + from; p <= last; ++p) {
    p = static_cast<const char*>(std::memchr(p, text[0], static_cast<std::size_t>(last - p) + 1));
    if (p == nullptr) return -1;
    if (std::memcmp(p, text, wanted) == 0) return static_cast<int>(p - text_);
  }
  return -1;
}

int Chaine::Find(char c, unsigned int from) const noexcept {
  unsigned int length = Length();
  if (from >= length) return -1;
  const void* found = std::memchr(text_ + from, c, length - from);
  return found == nullptr ? -1 : static_cast<int>(static_cast<const char*>(found) - text_);
}

int Chaine::ReverseFind(char c) const noexcept {
  // i is one above the index looked at, so the unsigned counter can end at 0 without wrapping.
  for (unsigned int i = Length(); i > 0; --i) {
    if (text_[i - 1] == c) return static_cast<int>(i - 1);
  }
  return -1;
}

int Chaine::FindLastOf(const char* characters) const noexcept {
  if (characters == nullptr || *characters == '\0') return -1;
  for (unsigned int i = Length(); i > 0; --i) {
    if (text_[i - 1] != '\0' && std::strchr(characters, text_[i - 1]) != nullptr) {
      return static_cast<int>(i - 1);
    }
  }
  return -1;
}

Chaine Chaine::Mid(unsigned int first) const {
  unsigned int length = Length();
  if (first == 0) return *this;
  return first >= length ? Chaine() : Chaine(text_ + first, length - first);
}

Chaine Chaine::Mid(unsigned int first, unsigned int count) const {
  unsigned int length = Length();
  if (first >= length) return Chaine();
  // Clipping against length - first avoids the sum first + count, which could wrap. Mid(2, 100) of
  // "client" clips count to 4 and gives "ient".
  count = std::min(count, length - first);
  if (first == 0 && count == length) return *this;
  return Chaine(text_ + first, count);
}

Chaine Chaine::Left(unsigned int count) const { return Mid(0, count); }

Chaine Chaine::Right(unsigned int count) const {
  unsigned int length = Length();
  return count >= length ? *this : Chaine(text_ + (length - count), count);
}

bool Chaine::StartsWith(const char* text) const noexcept {
  text = OrEmpty(text);
  unsigned int wanted = LengthOf(text);
  return wanted <= Length() && std::memcmp(text_, text, wanted) == 0;
}

bool Chaine::EndsWith(const char* text) const noexcept {
  text = OrEmpty(text);
  unsigned int wanted = LengthOf(text);
  unsigned int length = Length();
  return wanted <= length && std::memcmp(text_ + (length - wanted), text, wanted) == 0;
}

// The right end goes first because TrimLeft copies the remaining bytes to a new buffer, and there
// are then fewer of them.
Chaine& Chaine::Trim() { return TrimRight().TrimLeft(); }

Chaine& Chaine::TrimLeft() {
  unsigned int length = Length();
  unsigned int first = 0;
  while (first < length && IsBlank(text_[first])) ++first;
  if (first > 0) *this = Mid(first);
  return *this;
}

Chaine& Chaine::TrimRight() {
  unsigned int length = Length();
  unsigned int kept = length;
  while (kept > 0 && IsBlank(text_[kept - 1])) --kept;
  if (kept < length) SetLength(kept);
  return *this;
}

Chaine& Chaine::Remove(char c) {
  if (Find(c) < 0) return *this;
  MakeUnique();
  // std::remove only moves the kept bytes forward, in place: "a-b-c" without '-' ends at 3, and
  // SetLength cuts the leftover tail.
  char* end = std::remove(text_, text_ + Length(), c);
  SetLength(static_cast<unsigned int>(end - text_));
  return *this;
}

Chaine& Chaine::Append(const char* text, unsigned int length) {
  if (text == nullptr || length == 0) return *this;
  unsigned int old = Length();
  TextBufferHeader* header = Header();
  // When text lies in this value's own buffer, a reference keeps that buffer alive through
  // the resize.
  auto address = reinterpret_cast<std::uintptr_t>(text);
  auto start = reinterpret_cast<std::uintptr_t>(text_);
  bool aliased = address >= start && address < start + header->length;
  // The extra reference makes the buffer look shared, so Resize moves to a new one and text still
  // points at unchanged bytes. "ab" appended to itself: old is 2, Resize gets 5, then two bytes
  // copied at 2 give "abab".
  if (aliased) header->references.fetch_add(1, std::memory_order_relaxed);
  Resize(LengthWithZero(old, length), true);
  std::memmove(text_ + old, text, length);
  if (aliased) TextBuffer::Unreference(header);
  return *this;
}

Chaine& Chaine::operator+=(const char* text) { return Append(text, LengthOf(text)); }

std::uint32_t Chaine::ToUnsigned32() const noexcept {
  ParsedNumber parsed = ParseDecimal(text_);
  // Tested before the sign, so "-4294967296" gives 4294967295 as well, while "-1" wraps to that
  // same value below.
  if (parsed.magnitude > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  auto value = static_cast<std::uint32_t>(parsed.magnitude);
  return parsed.negative ? 0u - value : value;
}

long Chaine::ToInteger() const noexcept {
  ParsedNumber parsed = ParseDecimal(text_);
  if (parsed.negative) {
    // The lowest value is written as a subtraction because 2147483648 does not fit a 32-bit long.
    return parsed.magnitude >= 2147483648u ? -2147483647L - 1 : -static_cast<long>(parsed.magnitude);
  }
  return parsed.magnitude >= 2147483647u ? 2147483647L : static_cast<long>(parsed.magnitude);
}

// n counts the zero and must be at least 1, or n - 1 would wrap.
void Chaine::Resize(std::uint32_t n, bool keep) {
  TextBufferHeader* header = Header();
  bool shared = header->references.load(std::memory_order_acquire) != 1;
  // The bound is strict: with capacity 64, n = 63 stays in place and n = 64 moves to a new buffer.
  if (!shared && n < header->capacity) {
    header->length = n;
    text_[n - 1] = '\0';
    return;
  }
  TextBufferHeader* grown = TextBuffer::Allocate(TextBuffer::GrowthRequest(n, header->capacity));
  if (keep) std::memcpy(grown->Text(), text_, std::min(header->length, n));
  // GrowthRequest may ask for more than n, so the length is set to the real size here.
  grown->length = n;
  grown->Text()[n - 1] = '\0';
  text_ = grown->Text();
  TextBuffer::Unreference(header);
}

void Chaine::MakeUnique() {
  TextBufferHeader* header = Header();
  if (header->references.load(std::memory_order_acquire) == 1) return;
  TextBufferHeader* copy = TextBuffer::Allocate(header->length);
  std::memcpy(copy->Text(), text_, header->length);
  text_ = copy->Text();
  TextBuffer::Unreference(header);
}

void Chaine::SetLength(unsigned int length) {
  if (length == 0) {
    *this = Chaine();
    return;
  }
  Resize(length + 1, true);
}

bool operator==(const Chaine& a, const Chaine& b) noexcept {
  return a.Length() == b.Length() && std::memcmp(a, b, a.Length()) == 0;
}
bool operator==(const Chaine& a, const char* b) noexcept {
  b = OrEmpty(b);
  // LengthOf stops at the first zero byte, so a Chaine with a zero inside it never equals a const
  // char*.
  unsigned int length = LengthOf(b);
  return a.Length() == length && std::memcmp(a, b, length) == 0;
}
bool operator==(const char* a, const Chaine& b) noexcept { return b == a; }
bool operator!=(const Chaine& a, const Chaine& b) noexcept { return !(a == b); }
bool operator!=(const Chaine& a, const char* b) noexcept { return !(a == b); }
bool operator!=(const char* a, const Chaine& b) noexcept { return !(b == a); }
bool operator<(const Chaine& a, const Chaine& b) noexcept { return CompareRanges(a, a.Length(), b, b.Length()) < 0; }
bool operator<(const Chaine& a, const char* b) noexcept {
  return CompareRanges(a, a.Length(), OrEmpty(b), LengthOf(b)) < 0;
}
bool operator<(const char* a, const Chaine& b) noexcept {
  return CompareRanges(OrEmpty(a), LengthOf(a), b, b.Length()) < 0;
}

Chaine operator+(const Chaine& a, const Chaine& b) {
  // The copy shares a's buffer until += finds it shared and resizes into a new one, so a is
  // untouched; with an empty b the result keeps sharing.
  Chaine result(a);
  result += b;
  return result;
}
Chaine operator+(const Chaine& a, const char* b) {
  Chaine result(a);
  result += b;
  return result;
}
Chaine operator+(const Chaine& a, char b) {
  Chaine result(a);
  result += b;
  return result;
}
Chaine operator+(const char* a, const Chaine& b) {
  Chaine result(a);
  result += b;
  return result;
}
