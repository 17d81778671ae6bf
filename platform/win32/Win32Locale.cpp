/*
 * Turns a locale name into a LANGID by searching a fixed table, first for language and territory
 * together, then for the language alone. The default language comes from the same path, fed with
 * the first usable environment variable. Nothing is cached between calls.
 */
#include "platform/win32/Win32Locale.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

struct LocaleLanguage {
  const char* name;  // language, or language_TERRITORY
  LANGID language;
};

// Each language's main variant comes first, under the bare language name.
constexpr LocaleLanguage kLanguages[] = {
    {"fr", 0x040C},    {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C},
    {"fr_MC", 0x180C}, {"es", 0x040A},    {"es_ES", 0x040A}, {"es_MX", 0x080A}, {"es_AR", 0x2C0A}, {"es_CO", 0x240A},
    {"es_CL", 0x340A}, {"de", 0x0407},    {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007},
    {"de_LI", 0x1407}, {"en", 0x0409},    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009},
    {"en_NZ", 0x1409}, {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"it", 0x0410},    {"it_IT", 0x0410}, {"it_CH", 0x0810},
    {"nl", 0x0413},    {"nl_NL", 0x0413}, {"nl_BE", 0x0813}, {"pt", 0x0816},    {"pt_PT", 0x0816}, {"pt_BR", 0x0416},
    {"ca", 0x0403},    {"ca_ES", 0x0403}, {"eu", 0x042D},    {"eu_ES", 0x042D}, {"da", 0x0406},    {"da_DK", 0x0406},
    {"sv", 0x041D},    {"sv_SE", 0x041D}, {"nb", 0x0414},    {"nb_NO", 0x0414}, {"fi", 0x040B},    {"fi_FI", 0x040B},
    {"pl", 0x0415},    {"pl_PL", 0x0415}, {"cs", 0x0405},    {"cs_CZ", 0x0405}, {"hu", 0x040E},    {"hu_HU", 0x040E},
    {"el", 0x0408},    {"el_GR", 0x0408}, {"tr", 0x041F},    {"tr_TR", 0x041F}, {"ru", 0x0419},    {"ru_RU", 0x0419},
};

constexpr LANGID kEnglishUnitedStates = 0x0409;

// Returns 0 for a name that is not in the table; no entry may therefore use 0 as its identifier.
LANGID Lookup(std::string_view name) {
  for (const LocaleLanguage& entry : kLanguages)
    if (name == entry.name) return entry.language;
  return 0;
}

const char* DefaultLocaleName() {
  // The order is the precedence. A variable set to "C" still ends the search, so LC_ALL=C gives
  // English even when LANG is fr_FR; an empty one is passed over.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return nullptr;
}

}  // namespace

LANGID LangIdFromLocaleName(const char* locale) {
  if (locale == nullptr) return kEnglishUnitedStates;
  // Cuts off codeset and modifier, as the table has neither: "de_AT.UTF-8" becomes "de_AT", found
  // as 0x0C07.
  std::string_view name(locale, std::strcspn(locale, ".@"));
  if (LANGID exact = Lookup(name); exact != 0) return exact;
  // "fr_XX" misses above and is retried as "fr", giving 0x040C. Without an underscore, find
  // returns npos and the whole name is looked up again.
  if (LANGID language = Lookup(name.substr(0, name.find('_'))); language != 0) return language;
  return kEnglishUnitedStates;
}

LANGID GetUserDefaultLangID() { return LangIdFromLocaleName(DefaultLocaleName()); }

LANGID GetSystemDefaultLangID() { return GetUserDefaultLangID(); }
