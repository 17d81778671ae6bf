/*
 * Pins down the language id derived from the locale environment variables, and the conversions
 * between UTF-16 and the two code pages CP_ACP (Windows-1252 here) and CP_UTF8. The locale cases
 * run inside a guard that puts the environment back. The conversion helpers call each function
 * twice, first without a buffer to learn the size and then to fill one of exactly that size, and
 * check that both counts agree. Failure cases expect a return of 0, mostly followed by a look at
 * the last error, which has to be read before another call replaces it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32Locale.h"

namespace {

// Sets the three locale variables for one case and restores them afterwards.
class LocaleEnvironment {
 public:
  LocaleEnvironment(const char* all, const char* messages, const char* lang) {
    Set("LC_ALL", all);
    Set("LC_MESSAGES", messages);
    Set("LANG", lang);
  }
  ~LocaleEnvironment() {
    // An empty optional means the variable was not set before, so it is removed again instead of
    // being left as an empty string.
    for (auto& [name, value] : saved_) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }

 private:
  // A null value unsets the variable, which is a different case from setting it to "". The old
  // value is copied into a string first, because the pointer from getenv may not survive the
  // setenv that follows. Each call uses one slot of saved_, so three calls are the limit.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_[count_++] = {name, old ? std::optional<std::string>(old) : std::nullopt};
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // Names are kept as bare pointers and must outlive the object; the constructor passes string
  // literals.
  std::pair<const char*, std::optional<std::string>> saved_[3];
  int count_ = 0;
};

TEST(Win32Locale, DefaultLanguageFollowsTheLocaleVariablesInOrder) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    LANGID expected;
  };
  // LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty value counts as unset: the
  // second row skips "" and takes es_ES, giving 1034. An id is the sublanguage times 1024 plus the
  // primary language, so de_CH is 2 * 1024 + 7 = 2055. An unknown country falls back to the
  // language's own default (fr_XX gives 1036), and an unknown language, C or POSIX gives 1033.
  for (const Case& c : {Case{"fr_FR.UTF-8", "de_DE", "en_US", 1036}, Case{"", "es_ES@euro", "en_US", 1034},
                        Case{nullptr, nullptr, "de_CH.UTF-8", 2055}, Case{nullptr, nullptr, "en_US.UTF-8", 1033},
                        Case{nullptr, nullptr, "fr_BE", 2060}, Case{nullptr, nullptr, "fr_CA.UTF-8", 3084},
                        Case{nullptr, nullptr, "fr", 1036}, Case{nullptr, nullptr, "fr_XX", 1036},
                        Case{nullptr, nullptr, "de_AT", 3079}, Case{nullptr, nullptr, "en_GB", 2057},
                        Case{nullptr, nullptr, "it_IT", 1040}, Case{nullptr, nullptr, "pt_BR", 1046},
                        Case{"C", "fr_FR", "fr_FR", 1033}, Case{"POSIX", nullptr, nullptr, 1033},
                        Case{"C.UTF-8", nullptr, nullptr, 1033}, Case{nullptr, nullptr, "xx_YY", 1033},
                        Case{nullptr, nullptr, nullptr, 1033}}) {
    // Constructed inside the loop so that its destructor restores the environment before the next
    // case saves it.
    LocaleEnvironment environment(c.all, c.messages, c.lang);
    EXPECT_EQ(GetUserDefaultLangID(), c.expected)
        << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
    EXPECT_EQ(GetSystemDefaultLangID(), c.expected);
  }
}

// Passes an explicit length, so no terminator is counted or written and the result holds just the
// converted bytes. Only the second call receives usedDefault, so the flag reflects the conversion
// that wrote the output.
std::string To1252(const std::u16string& text, DWORD flags = WC_COMPOSITECHECK, BOOL* usedDefault = nullptr) {
  int size = WideCharToMultiByte(CP_ACP, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                 nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  int written = WideCharToMultiByte(CP_ACP, flags, text.data(), static_cast<int>(text.size()), out.data(), size,
                                    nullptr, usedDefault);
  EXPECT_EQ(written, size);
  return out;
}

TEST(Win32CodePage, FrenchTextsBecomeWindows1252WithCombiningSequencesComposed) {
  struct Case {
    std::u16string text;
    std::string expected;
  };
  for (const Case& c : {
           // Some expected strings are split after a hex escape because the escape takes every hex
           // digit that follows: "\xE9" directly before "der" would be read as one longer number.
           // Precomposed letters and base letters followed by a combining accent must end as the
           // same single byte.
           Case{u"é", "\xE9"},
           Case{u"à", "\xE0"},
           Case{u"e\u0301", "\xE9"},
           Case{u"a\u0300", "\xE0"},
           Case{u"C\u0327a",
                "\xC7"
                "a"},
           Case{u"\u20AC \u0152uvre \u2019", "\x80 \x8Cuvre \x92"},
           Case{u"Impossible d'accéder à l'index demandé car une autre machine réalise une opération sur les "
                u"indexes du fichier",
                "Impossible d'acc\xE9"
                "der \xE0 l'index demand\xE9 car une autre machine r\xE9"
                "alise une op\xE9"
                "ration sur les indexes du fichier"},
           Case{u"Impossible de cre\u0301er l'index demande\u0301 car le fichier est en cours d'indexation sur une "
                u"autre machine",
                "Impossible de cr\xE9"
                "er l'index demand\xE9 car le fichier est en cours d'indexation sur une "
                "autre machine"},
           Case{u"L'une des machines de votre réseau a utilisé un index alors qu'elle n'était pas à l'heure",
                "L'une des machines de votre r\xE9seau a utilis\xE9 un index alors qu'elle n'\xE9tait pas \xE0 "
                "l'heure"},
           Case{u"Il n'est pas possible de démarrer deux indexations simultanément.",
                "Il n'est pas possible de d\xE9marrer deux indexations simultan\xE9ment."},
       }) {
    // Starts as TRUE so that the check below passes only if the conversion itself clears it.
    BOOL usedDefault = TRUE;
    EXPECT_EQ(To1252(c.text, WC_COMPOSITECHECK, &usedDefault), c.expected);
    EXPECT_FALSE(usedDefault);
  }
}

TEST(Win32CodePage, MissingCharactersAreReplacedOnceEach) {
  BOOL usedDefault = FALSE;
  // Without WC_COMPOSITECHECK the accent is converted by itself, and since Windows-1252 has no
  // byte for U+0301 it becomes the default character.
  EXPECT_EQ(To1252(u"e\u0301", 0, &usedDefault), "e?") << "composition only when asked";
  EXPECT_TRUE(usedDefault);
  // The surrogate pair of U+1F600 is two units but one character, so it gives one question mark. A
  // lone surrogate gives one too: seven units in, six bytes out.
  EXPECT_EQ(To1252(u"a\u4E2Db\U0001F600c\xD800", WC_COMPOSITECHECK, &usedDefault), "a?b?c?");
  char out[4] = {};
  // A default character given by the caller takes the place of the question mark.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u4E2D", 1, out, 4, "#", nullptr), 1);
  EXPECT_EQ(out[0], '#');
}

TEST(Win32CodePage, EveryByteRoundTripsThroughUtf16) {
  std::string all;
  // Zero is left out, so byte b sits at index b - 1, which is why the lookups below subtract one.
  // Bytes without an assigned character, such as 0x81, must survive the round trip as well.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::u16string wide(all.size(), u'\0');
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, all.data(), 255, wide.data(), 255), 255);
  EXPECT_EQ(wide[0x80 - 1], u'\u20AC');
  EXPECT_EQ(wide[0xE9 - 1], u'\u00E9');
  EXPECT_EQ(To1252(wide, 0), all);
}

TEST(Win32CodePage, SizesTerminatorsAndBadArguments) {
  // A length of -1 means zero-terminated input, and the terminator is included in the count: three
  // characters plus the zero make 4.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00E9t\u00E9", -1, nullptr, 0, nullptr, nullptr), 4);
  char small[2];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00E9t\u00E9", -1, small, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char16_t wide[8];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xE9t\xE9", -1, wide, 8), 4);
  EXPECT_EQ(wide[3], u'\0');
  // The strict flag turns a byte that the round trip above accepts into an error.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\x81", 1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(WideCharToMultiByte(437, 0, u"a", 1, small, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, 1, small, 2, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0x1, u"a", 1, small, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

// The same flags go to both calls, so the size is measured under the rules that the writing call
// applies.
std::u16string Utf16OfUtf8(const std::string& text, DWORD flags = 0) {
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, flags, text.data(), length, nullptr, 0);
  std::u16string out(static_cast<size_t>(size), u'\0');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, flags, text.data(), length, out.data(), size), size);
  return out;
}

std::string Utf8Of(const std::u16string& text, DWORD flags = 0) {
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_UTF8, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, flags, text.data(), length, out.data(), size, nullptr, nullptr), size);
  return out;
}

TEST(Win32CodePage, Utf8RoundTripsEveryPlaneAndReplacesWhatIsNotUtf8) {
  // The samples cover UTF-8 sequences of one to four bytes, including the noncharacter U+FFFF and
  // the highest code point, U+10FFFF.
  for (const std::u16string& text : {std::u16string(u"CLIENTS"), std::u16string(u"D\u00C9BIT \u20AC"),
                                     std::u16string(u"\u4E2D\uFFFF"), std::u16string(u"a\U0001F600b\U0010FFFF")}) {
    EXPECT_EQ(Utf16OfUtf8(Utf8Of(text)), text);
  }
  EXPECT_EQ(Utf8Of(u"\u00E9\u20AC\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  struct Bad {
    std::string text;
    std::u16string replaced;
  };
  // Each rejected byte becomes one U+FFFD. 0xC0 0xAF is an overlong form and gives two, 0xED 0xA0
  // 0x80 encodes a surrogate and gives three, and 0xF4 0x90 0x80 0x80 lies above U+10FFFF and
  // gives four. After a truncated sequence decoding resumes at the next byte, so the parenthesis
  // in the third case is kept.
  for (const Bad& c : {Bad{"a\xFFz", u"a\uFFFDz"}, Bad{"\xC3", u"\uFFFD"}, Bad{"\xC3(", u"\uFFFD("},
                       Bad{"\xC0\xAF", u"\uFFFD\uFFFD"}, Bad{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                       Bad{"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}}) {
    EXPECT_EQ(Utf16OfUtf8(c.text), c.replaced) << c.text;
    char16_t wide[8];
    // Resets the last error, since the previous pass left the very code that is expected below.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.text.data(), static_cast<int>(c.text.size()),
                                  wide, 8),
              0)
        << c.text;
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  }
  // The literal is split because "b" is a hex digit and would otherwise join the escape. Each
  // unpaired surrogate becomes the three bytes of U+FFFD.
  EXPECT_EQ(Utf8Of(u"a\xD800"
                   u"b\xDC00"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD")
      << "unpaired surrogates";
  char out[8];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xD800", 2, out, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(Win32CodePage, Utf8RefusesTheFlagsAndDefaultsOfAnEightBitCodePage) {
  char out[8];
  char16_t wide[8];
  BOOL usedDefault = FALSE;
  // The composition flags belong to the eight-bit code page and WC_ERR_INVALID_CHARS to UTF-8;
  // each is refused on the other side. A usedDefault pointer with UTF-8 is reported as a bad
  // parameter, not as a bad flag.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_COMPOSITECHECK, u"e", 1, out, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "e", 1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"e", 1, out, 8, nullptr, &usedDefault), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, u"e", 1, out, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, nullptr, 0, nullptr, nullptr), 3) << "with the zero";
}

}  // namespace
