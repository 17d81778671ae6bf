#pragma once
// The language of the default locale, as a LANGID. POSIX has no separate system locale, so the
// user's and the system's default are the same: the first of LC_ALL, LC_MESSAGES and LANG that
// is set and not empty, read as language[_TERRITORY][.codeset][@modifier].
//
// Known pairs give their identifier (fr_FR 1036, es_ES 1034 with the traditional sort,
// de_CH 2055, en_US 1033, ...); a known language with another or no territory gives that
// language's main variant (fr_XX: 1036); an unknown language, "C", "POSIX" or no setting at
// all give 1033. The environment is read at every call.
//
// Thread-safety: callable from any thread, as long as no thread changes the environment.

#include "platform/win32/Win32Resources.h"

LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();

// The identifier of one locale name as above; exposed for the callers that hold a locale name.
LANGID LangIdFromLocaleName(const char* locale);
