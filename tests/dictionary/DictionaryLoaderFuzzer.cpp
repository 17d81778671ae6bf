// Fuzz target of the dictionary file loader: any bytes either load or give a message; a
// loaded dictionary writes a text that loads again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dictionary/DicoLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<DicoContents> contents;
  std::string error;
  if (!LoadDictionaryText(text, nullptr, contents, error)) {
    if (error.empty()) {
      std::fputs("a refused dictionary gave no message\n", stderr);
      std::abort();
    }
    return 0;
  }
  std::string written;
  std::unique_ptr<DicoContents> reloaded;
  std::string rewritten;
  if (!DictionaryTextOf(*contents, written, error) || !LoadDictionaryText(written, nullptr, reloaded, error) ||
      !DictionaryTextOf(*reloaded, rewritten, error) || rewritten != written) {
    std::fprintf(stderr, "a loaded dictionary does not survive a save and a load: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}
