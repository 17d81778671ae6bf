#include "platform/dictionary/Windows1252.h"

#include <utility>

#include "platform/win32/Win32CodePage.h"

namespace {

// Both conversions go through UTF-16, one call of the platform's conversion each way; a text
// in one code page is never longer in UTF-16 units than in bytes, so its length bounds the
// UTF-16 form, and a UTF-16 unit takes at most 3 bytes of UTF-8 and exactly 1 of Windows-1252.
bool ToUtf16(UINT codePage, DWORD flags, std::string_view text, std::u16string& wide) {
  wide.assign(text.size(), u'\0');
  const int units = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(),
                                        static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(units));
  return units > 0;
}

}  // namespace

std::string Windows1252ToUtf8(std::string_view text) {
  std::u16string wide;
  if (!ToUtf16(1252, 0, text, wide)) return {};
  std::string out(wide.size() * 3, '\0');
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                                         static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

bool Utf8ToWindows1252(std::string_view text, std::string& converted) {
  if (text.empty()) {
    converted.clear();
    return true;
  }
  std::u16string wide;
  if (!ToUtf16(CP_UTF8, MB_ERR_INVALID_CHARS, text, wide)) return false;
  std::string out(wide.size(), '\0');
  BOOL replaced = FALSE;
  const int length = WideCharToMultiByte(1252, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                                         static_cast<int>(out.size()), nullptr, &replaced);
  if (length == 0 || replaced) return false;
  out.resize(static_cast<std::size_t>(length));
  converted = std::move(out);
  return true;
}
