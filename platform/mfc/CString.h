#pragma once
// A small 8-bit text as the platform hands texts over (file names, folders): bytes in the
// system's code page, never null when read as `const char*`. Comparisons are byte order with
// bytes taken as unsigned.
//
// Thread-safety: a value type; distinct objects may be used from distinct threads.

#include <cstddef>
#include <string>

class CString {
 public:
  CString() = default;
  // A null text gives the empty text.
  CString(const char* text) : text_(text == nullptr ? "" : text) {}  // NOLINT: implicit as on the platform
  CString(const char* text, int length)
      : text_(text == nullptr || length <= 0 ? "" : std::string(text, static_cast<std::size_t>(length))) {}

  CString& operator=(const char* text) {
    text_ = text == nullptr ? "" : text;
    return *this;
  }

  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }
  operator const char*() const { return text_.c_str(); }  // NOLINT: implicit as on the platform

  CString& operator+=(const CString& other) {
    text_ += other.text_;
    return *this;
  }
  CString& operator+=(const char* text) {
    if (text != nullptr) text_ += text;
    return *this;
  }
  CString& operator+=(char c) {
    text_ += c;
    return *this;
  }

  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CString& a, const char* b) { return a.text_ == (b == nullptr ? "" : b); }
  friend bool operator<(const CString& a, const CString& b) { return a.text_ < b.text_; }
  friend bool operator<(const CString& a, const char* b) { return a < CString(b); }
  friend bool operator<(const char* a, const CString& b) { return CString(a) < b; }
  friend CString operator+(CString a, const CString& b) { return a += b; }
  friend CString operator+(CString a, const char* b) { return a += b; }
  friend CString operator+(const char* a, const CString& b) { return CString(a) += b; }

 private:
  std::string text_;
};
