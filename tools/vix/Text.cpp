/*
 * Converts text between the Windows-1252 bytes used inside the program, UTF-8, and the terminal's
 * character set. UTF-8 is the pivot: the platform calls handle the code page side through UTF-16,
 * and iconv handles a terminal that is not UTF-8. The character set is shared state that
 * SetUpTerminal replaces, so it must run before the terminal conversions.
 */
#include "tools/vix/Text.h"

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32/Win32CodePage.h"

namespace {

std::string g_Charset = "UTF-8";

// Exact spellings only; a charset named otherwise goes through iconv.
bool IsUtf8(const std::string& charset) { return charset == "UTF-8" || charset == "utf8" || charset == "UTF8"; }

// UTF-8 through UTF-16 into Windows-1252, or back: the platform's conversions.
std::string Utf8FromCodePage(std::string_view text) {
  if (text.empty()) return {};
  std::vector<WCHAR> wide(text.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                        static_cast<int>(wide.size()));
  // A UTF-16 unit needs at most three UTF-8 bytes: byte 0x80, the euro sign, is one unit and
  // becomes E2 82 AC.
  std::string out(static_cast<std::size_t>(units) * 3, '\0');
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, out.data(), static_cast<int>(out.size()),
                                         nullptr, nullptr);
  out.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return out;
}

std::string CodePageFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  // UTF-8 never yields more units than it has bytes: a four-byte character makes two, a surrogate
  // pair.
  std::vector<WCHAR> wide(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                        static_cast<int>(wide.size()));
  std::string out(static_cast<std::size_t>(units), '\0');
  const int length = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, wide.data(), units, out.data(),
                                         static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return out;
}

// iconv from one character set to another; what cannot be converted becomes "?".
std::string Convert(std::string_view text, const std::string& from, const std::string& to) {
  iconv_t converter = iconv_open((to + "//TRANSLIT").c_str(), from.c_str());
  // When iconv does not know the pair of character sets, the text comes back unconverted.
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out;
  std::string input(text);
  char* in = input.data();
  std::size_t left = input.size();
  char buffer[256];
  while (left > 0) {
    char* at = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t done = iconv(converter, &in, &left, &at, &room);
    out.append(buffer, static_cast<std::size_t>(at - buffer));
    // E2BIG only means the buffer filled: its content is already appended and the next pass
    // continues. Other errors stop at a bad, truncated or unconvertible sequence; stepping over
    // one byte guarantees that the loop ends.
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out += '?';
      ++in;
      --left;
    }
  }
  iconv_close(converter);
  return out;
}

}  // namespace

void SetUpTerminal() {
  // Must precede nl_langinfo, which would otherwise describe the startup "C" locale.
  std::setlocale(LC_CTYPE, "");
  const char* charset = nl_langinfo(CODESET);
  // Without a named charset, plain ASCII is assumed.
  g_Charset = charset != nullptr && *charset != 0 ? charset : "ANSI_X3.4-1968";
}

std::string Utf8Of(std::string_view codePage) { return Utf8FromCodePage(codePage); }

std::string TerminalOf(std::string_view codePage) {
  const std::string utf8 = Utf8FromCodePage(codePage);
  return IsUtf8(g_Charset) ? utf8 : Convert(utf8, "UTF-8", g_Charset);
}

Chaine CodePageOf(std::string_view terminal) {
  const std::string utf8 = IsUtf8(g_Charset) ? std::string(terminal) : Convert(terminal, g_Charset, "UTF-8");
  const std::string bytes = CodePageFromUtf8(utf8);
  return Chaine(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

bool IsTerminal(int descriptor) { return ::isatty(descriptor) == 1; }

bool ColoursWanted(int descriptor) {
  const char* noColour = std::getenv("NO_COLOR");
  // The value itself does not matter: NO_COLOR=0 also turns colours off.
  return IsTerminal(descriptor) && (noColour == nullptr || *noColour == 0);
}
