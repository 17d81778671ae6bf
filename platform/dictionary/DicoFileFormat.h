#pragma once
// The dictionary file's text (JSON, UTF-8; docs/dictionary-file.md) to and from a DicoModel.
//
// Reading is strict about form: bad syntax, a duplicated, unknown or missing member, a value
// of the wrong JSON type or out of its field's range, or a name that Windows-1252 cannot
// hold, give false and one message naming the item ("table \"CLIENTS\" (id 1), variable #3:
// ..."). The rules between items (offsets, overlaps, identifiers) are CheckDictionary's.
// A NUL byte anywhere is a syntax fault (the parser would take it for the end of the text).
// Reading never recurses on the input's nesting and builds no document tree: its time is
// linear in the text and its memory that of the model it fills (DicoTextReader.cpp).
//
// Thread-safety: pure functions.

#include <string>
#include <string_view>

#include "platform/dictionary/DicoModel.h"

inline constexpr const char* kDictionaryFormatName = "vormakdico";
inline constexpr int kDictionaryFormatVersion = 1;

// Replaces model by the content of text; on false, model is unspecified and error tells why.
bool ReadDictionaryText(std::string_view text, DicoModel& model, std::string& error);

// The file text of a model that CheckDictionary accepted.
std::string WriteDictionaryText(const DicoModel& model);
