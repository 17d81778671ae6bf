#pragma once
// Internal to the library: the texts of the library's string table, one entry per language and
// id, as readable source text. VIxRegisterResources builds the table's blocks from them.
//
// Languages: 1036 (French, France) is complete; 1033 (English, United States) has every
// message in English and no interface word list; 1034 (Spanish, traditional sort) and 2055
// (German, Switzerland) carry the French texts, word 18804 differently and have no 18808 to
// 18810. No language has 18805. Every language but English has the interface word list 64000.

#include <cstddef>

struct VIxCatalogueEntry {
  unsigned short language;
  unsigned int id;
  const char16_t* text;
};

inline constexpr unsigned short kLanguageFrench = 1036;
inline constexpr unsigned short kLanguageEnglish = 1033;
inline constexpr unsigned short kLanguageSpanish = 1034;
inline constexpr unsigned short kLanguageSwissGerman = 2055;

// The language that a lookup without a language finds: the one complete variant.
inline constexpr unsigned short kNeutralLanguage = kLanguageFrench;

// Every language the table carries, in the order they are registered: the first is the one a
// lookup without a language finds.
inline constexpr unsigned short kVIxLanguages[] = {kNeutralLanguage, kLanguageEnglish, kLanguageSpanish,
                                                   kLanguageSwissGerman};

extern const VIxCatalogueEntry kVIxCatalogue[];
extern const std::size_t kVIxCatalogueSize;
