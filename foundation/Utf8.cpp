#include "foundation/Utf8.h"

#include <vector>

#include "platform/win32/Win32CodePage.h"

namespace {

// A character of the code page takes at most three bytes of UTF-8: every one lies below
// U+10000.
constexpr std::size_t kMostUtf8BytesPerByte = 3;

}  // namespace

std::string Utf8Of(const Chaine& text) {
  if (text.IsEmpty()) return std::string();
  const int length = static_cast<int>(text.Length());
  std::vector<WCHAR> wide(text.Length());
  MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), length);
  std::string utf8(text.Length() * kMostUtf8BytesPerByte, '\0');
  const int written = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(),
                                          static_cast<int>(utf8.size()), nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(written));
  return utf8;
}
