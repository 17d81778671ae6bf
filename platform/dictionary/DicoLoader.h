#pragma once
// Loading a dictionary: the file's text is checked and assembled into objects, all or
// nothing; and the text of a loaded dictionary, for saving. Messages name the item; callers
// put the file's path in front.
//
// Thread-safety: pure functions (DictionaryTextOf reads objects the caller keeps still).

#include <memory>
#include <string>
#include <string_view>

#include "platform/dictionary/DicoContents.h"

class DDicoHandler;

// The largest dictionary file read; a bigger one is refused before it is parsed.
inline constexpr std::size_t kMaximumDictionaryFileSize = 64u << 20;

// Parses, checks and assembles text; tables get handler. On false, contents is untouched.
bool LoadDictionaryText(std::string_view text, DDicoHandler* handler, std::unique_ptr<DicoContents>& contents,
                        std::string& error);

// The file text of loaded contents, after the same checks as a load: false (naming the item)
// when a writable member holds a value the file cannot take.
bool DictionaryTextOf(const DicoContents& contents, std::string& text, std::string& error);
