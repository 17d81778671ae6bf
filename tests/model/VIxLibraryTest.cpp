// The library as loaded in a process: its load hook recorded its module, registered the string
// table in blocks of sixteen UTF-16 entries per language and joined the resource search chain;
// the process-wide language comes from the default locale of the process that creates it.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/VLocale.h"
#include "model/VIxError.h"
#include "platform/mfc/CDynLinkLibrary.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Modules.h"
#include "platform/win32/Win32Resources.h"

namespace {

// The number travels in the pointer itself, so the result is an identifier to pass on, not a text
// to read.
LPCSTR StringTable() { return MAKEINTRESOURCEA(6); }

HMODULE LibraryModule() {
  // Looked up by its mangled name, so a change to the method's signature, even dropping const,
  // makes this null until the string is adapted.
  void* msg = dlsym(RTLD_DEFAULT, "_ZNK8VIxError3MsgEv");  // VIxError::Msg() const
  HMODULE module = nullptr;
  // With this flag the second argument is taken as an address inside the module, not as a module
  // name, hence the cast of a code pointer to LPCSTR.
  if (msg == nullptr ||
      !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCSTR>(msg), &module))
    return nullptr;
  return module;
}

// The sixteen entries of a string block, each converted to Windows-1252.
std::vector<std::string> BlockEntries(HMODULE module, WORD block, LANGID language) {
  std::vector<std::string> entries;
  const HRSRC resource = FindResourceExA(module, StringTable(), MAKEINTRESOURCEA(block), language);
  // An empty vector means that the module has no such block in this language, as opposed to a
  // block of sixteen empty entries.
  if (resource == nullptr) return entries;
  const auto* units = static_cast<const WCHAR*>(LockResource(LoadResource(module, resource)));
  const DWORD total = SizeofResource(module, resource) / sizeof(WCHAR);
  // An entry is a length followed by that many units, without a closing zero. The units 2, 'N',
  // 'o', 0 thus give "No" at 0 and an empty entry at 3.
  for (DWORD at = 0; at < total; at += 1 + units[at]) {
    std::string text(units[at], '\0');
    // An empty entry is not converted, because a length of 0 is an error for this function. One
    // byte per unit is enough room, as Windows-1252 writes a character in one byte.
    if (units[at] != 0)
      WideCharToMultiByte(CP_ACP, 0, units + at + 1, units[at], text.data(), units[at], nullptr, nullptr);
    entries.push_back(text);
  }
  return entries;
}

// Empty words are kept, so a list with n semicolons gives n + 1 words and positions stay reliable.
std::vector<std::string> Words(const std::string& list) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t semicolon; (semicolon = list.find(';', start)) != std::string::npos; start = semicolon + 1)
    words.push_back(list.substr(start, semicolon - start));
  words.push_back(list.substr(start));
  return words;
}

TEST(VIxLibrary, LoadHookJoinedTheResourceChainWithTheLibraryModule) {
  const HMODULE module = LibraryModule();
  ASSERT_NE(module, nullptr);
  // String 18800 lies in block 18800 / 16 + 1 = 1176, which covers 18800 to 18815. Finding it
  // without naming a module shows that the library is in the chain.
  EXPECT_EQ(AfxFindResourceHandle(MAKEINTRESOURCEA(18800 / 16 + 1), StringTable()), module);
}

TEST(VIxLibrary, MessageBlocksHoldSixteenEntriesWithEmptyOnesForMissingTexts) {
  const HMODULE module = LibraryModule();
  const WORD block = 18800 / 16 + 1;
  const std::vector<std::string> french = BlockEntries(module, block, 1036);
  ASSERT_EQ(french.size(), 16u);
  EXPECT_EQ(french[0], "Erreur %d lors de la lecture du fichier Btrieve");
  // The position in the block is the string number minus 18800.
  EXPECT_EQ(french[5], "");  // 18805 has no text
  EXPECT_EQ(french[10], "Il n'est pas possible de d\xE9marrer deux indexations simultan\xE9ment.");
  for (unsigned int position = 11; position < 16; ++position) EXPECT_EQ(french[position], "");
  // The two variants differ from French at position 4 and leave 8 to 10 empty; the empty entries
  // are what makes Msg turn to the French table.
  for (const LANGID language : {LANGID(1034), LANGID(2055)}) {
    const std::vector<std::string> variant = BlockEntries(module, block, language);
    ASSERT_EQ(variant.size(), 16u) << language;
    for (const unsigned int position : {0u, 1u, 2u, 3u, 6u, 7u}) EXPECT_EQ(variant[position], french[position]);
    EXPECT_EQ(variant[4].rfind("Impossible de cr\xE9"
                               "er l'index demand\xE9",
                               0),
              0u)
        << language;
    for (const unsigned int position : {5u, 8u, 9u, 10u}) EXPECT_EQ(variant[position], "") << language;
  }
  const std::vector<std::string> english = BlockEntries(module, block, 1033);
  ASSERT_EQ(english.size(), 16u);
  EXPECT_EQ(english[0], "Error %d while reading the Btrieve file");
  EXPECT_EQ(english[10], "Two indexings cannot run at the same time");
  for (const unsigned int position : {5u, 11u, 12u, 13u, 14u, 15u}) EXPECT_EQ(english[position], "") << position;
  EXPECT_EQ(BlockEntries(module, 64000 / 16 + 1, 1033).size(), 0u) << "no English word list";
}

TEST(VIxLibrary, WordListHasYesNoTrueFalseAsSixthToNinthWords) {
  const HMODULE module = LibraryModule();
  const struct {
    LANGID language;
    std::vector<std::string> words;
  } cases[] = {
      {1036, {"Oui", "Non", "Vrai", "Faux"}},
      {1034, {"S\xED", "No", "Verdadero", "Falso"}},
      {2055, {"Ja", "Nein", "Wahr", "Falsch"}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> entries = BlockEntries(module, 64000 / 16 + 1, c.language);
    ASSERT_EQ(entries.size(), 16u) << c.language;
    const std::vector<std::string> words = Words(entries[0]);
    ASSERT_EQ(words.size(), 27u) << c.language;
    // Positions 5 to 8 counted from 0; the end of the range, 9, is not included.
    EXPECT_EQ(std::vector<std::string>(words.begin() + 5, words.begin() + 9), c.words) << c.language;
  }
}

// A fresh process creates the locale object with the language of its default locale.
TEST(VIxLibraryDeathTest, FirstModuleToAskTakesTheDefaultLocaleLanguage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process, without a locale object yet
  const char* saved = std::getenv("LC_ALL");
  // Copied because setenv may invalidate the storage that getenv points into.
  const std::string savedValue = saved != nullptr ? saved : "";
  setenv("LC_ALL", "es_ES.UTF-8", 1);
  // The child starts with the changed environment and exits with 0 only if the language is Spanish
  // and the text is the variant's. The 19 bytes compared reach past the point where the French
  // sentence, "Impossible d'acc", differs.
  EXPECT_EXIT(
      {
        const bool spanish = VLocale::Process().Language() == 1034;
        const Chaine text = VIxError(VIxError::eIndexLocked, 0).Msg();
        const bool variant = std::strncmp(text,
                                          "Impossible de cr\xE9"
                                          "er",
                                          19) == 0;
        std::exit(spanish && variant ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // An unset variable is restored as unset, since later tests in this process would otherwise see
  // an empty one.
  if (saved != nullptr)
    setenv("LC_ALL", savedValue.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

// In a fresh process, threads that ask for messages at once create one locale object and all
// get the same text.
TEST(VIxLibraryDeathTest, ConcurrentFirstMessagesShareOneLocaleObject) {
  // A forked copy of this process could already hold the locale object made by an earlier test,
  // and the first creation would go untested.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The vector has its full size before the threads start, so their references stay valid, and the
  // texts are compared only after the joins. An empty first text fails too, as eight equal
  // failures would otherwise pass.
  EXPECT_EXIT(
      {
        std::vector<std::string> texts(8);
        std::vector<std::thread> threads;
        for (std::string& text : texts) {
          // Each thread writes to its own string, so the only thing they compete for is the
          // library's own state.
          threads.emplace_back([&text] {
            const Chaine message = VIxError(VIxError::eSystemIndex, 0).Msg();
            text.assign(message, message.Length());
          });
        }
        for (std::thread& thread : threads) thread.join();
        bool same = !texts[0].empty();
        for (const std::string& text : texts) same = same && text == texts[0];
        std::exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
