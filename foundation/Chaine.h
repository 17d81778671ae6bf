#pragma once
// Chaine: the 8-bit text of the system (Windows-1252 bytes; lengths in bytes).
//
// A Chaine is one pointer to the first byte of its text, which is always followed by a zero
// byte, so the value converts to a zero-terminated string without a copy. The text lives in
// a reference-counted buffer (see TextBuffer.h) that copies share: a copy costs one atomic
// increment, and a value is copied to a buffer of its own before it changes while shared.
// Texts of up to 63 bytes live in 64-byte blocks of the process-wide block storage, longer
// ones on the general heap; a buffer may be released by another module of the process than
// the one that allocated it.
//
// Invariants: the pointer is never null; the buffer's length field is Length() + 1 and the
// byte at Length() is zero; a buffer shared by several values is never written.
//
// Growth keeps the content and follows one policy: in place while the buffer is unshared and
// the new length (with its zero) is below the capacity; else a new buffer of exactly that
// length below 256 bytes, of twice the old capacity while that suffices and the old capacity
// is below 32768, else of the new length plus 32768.
//
// Thread-safety: values sharing one buffer may be used, copied and destroyed on different
// threads at once. One Chaine object is not safe for concurrent use when one of the uses
// changes it (assignment and every non-const operation).
//
// Texts may hold zero bytes when built from a pointer and a length. Compare and
// CompareNoCase stop at the first zero byte, as C strings do; ==, != and < compare every
// byte of a Chaine, a const char* being its bytes up to its zero.
//
// Every const char* argument (construction, assignment, comparisons, Find, StartsWith,
// EndsWith, Format, appends, concatenation) may be null and reads as the empty text.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "foundation/TextBuffer.h"

class Chaine {
 public:
  Chaine() noexcept : text_(TextBuffer::AcquireEmpty()) {}
  Chaine(const char* text);                       // null gives the empty text
  Chaine(const char* text, unsigned int length);  // exactly length bytes (null: empty)
  Chaine(const Chaine& other) noexcept : text_(other.text_) {
    Header()->references.fetch_add(1, std::memory_order_relaxed);
  }
  Chaine(Chaine&& other) noexcept : text_(other.text_) { other.text_ = TextBuffer::AcquireEmpty(); }
  ~Chaine() { TextBuffer::Unreference(Header()); }

  Chaine& operator=(const Chaine& other) noexcept;
  Chaine& operator=(Chaine&& other) noexcept;
  Chaine& operator=(const char* text);

  operator const char*() const noexcept { return text_; }
  unsigned int Length() const noexcept { return Header()->length - 1; }
  bool IsEmpty() const noexcept { return Header()->length == 1; }
  // The byte at a position; the terminating zero at Length(), and zero beyond it.
  char operator[](int position) const noexcept;
  char operator[](unsigned int position) const noexcept;
  char operator[](std::size_t position) const noexcept;

  // Byte order as unsigned values up to the first zero byte (null compares as empty):
  // negative, zero or positive.
  int Compare(const char* other) const noexcept;
  // The same order on folded bytes.
  int CompareNoCase(const char* other) const noexcept;
  // Same length and equal folded bytes.
  bool IsSameNoCase(const Chaine& other) const noexcept;

  static Chaine Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
  Chaine& AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Positions, or -1 when absent. An empty text is found at from (when from <= Length()).
  int Find(const char* text, unsigned int from = 0) const noexcept;
  int Find(char c, unsigned int from = 0) const noexcept;
  int ReverseFind(char c) const noexcept;
  int FindLastOf(const char* characters) const noexcept;

  // Sub-texts; positions and counts beyond the end are clipped.
  Chaine Mid(unsigned int first) const;
  Chaine Mid(unsigned int first, unsigned int count) const;
  Chaine Left(unsigned int count) const;
  Chaine Right(unsigned int count) const;

  bool StartsWith(const char* text) const noexcept;
  bool EndsWith(const char* text) const noexcept;

  // Blanks are space, tab, CR, LF, VT and FF.
  Chaine& Trim();
  Chaine& TrimLeft();
  Chaine& TrimRight();
  Chaine& Remove(char c);  // every occurrence

  // Appends exactly length bytes (text may point into this value's own text).
  Chaine& Append(const char* text, unsigned int length);
  Chaine& operator+=(const Chaine& other) { return Append(other.text_, other.Length()); }
  Chaine& operator+=(const char* text);
  Chaine& operator+=(char c) { return Append(&c, 1); }

  // Leading white space skipped, one optional sign, decimal digits up to the first
  // non-digit; no digits give 0; a magnitude above 4294967295 gives 4294967295; otherwise a
  // minus sign negates modulo 2^32.
  std::uint32_t ToUnsigned32() const noexcept;
  // Leading white space skipped, optional sign, leading decimal digits (none give 0),
  // saturated to the 32-bit range [-2147483648, 2147483647].
  long ToInteger() const noexcept;

 private:
  static Chaine FormatList(const char* format, va_list arguments);
  TextBufferHeader* Header() const noexcept { return TextBufferHeader::Of(text_); }
  // Makes the buffer this value's own, of length n (with the zero), keeping the first
  // min(old, n) bytes when keep is true, and writes the zero at n - 1.
  void Resize(std::uint32_t n, bool keep);
  // Copy before change: after it the buffer is unshared, content and length unchanged.
  void MakeUnique();
  void SetLength(unsigned int length);  // shortens, in place when unshared

  char* text_;
};

bool operator==(const Chaine& a, const Chaine& b) noexcept;
bool operator==(const Chaine& a, const char* b) noexcept;
bool operator==(const char* a, const Chaine& b) noexcept;
bool operator!=(const Chaine& a, const Chaine& b) noexcept;
bool operator!=(const Chaine& a, const char* b) noexcept;
bool operator!=(const char* a, const Chaine& b) noexcept;
bool operator<(const Chaine& a, const Chaine& b) noexcept;
bool operator<(const Chaine& a, const char* b) noexcept;
bool operator<(const char* a, const Chaine& b) noexcept;

Chaine operator+(const Chaine& a, const Chaine& b);
Chaine operator+(const Chaine& a, const char* b);
Chaine operator+(const Chaine& a, char b);
Chaine operator+(const char* a, const Chaine& b);
