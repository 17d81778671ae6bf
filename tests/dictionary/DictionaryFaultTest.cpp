// The dictionary's file when the system fails it: a FIFO in place of the file, and a save
// whose write, flush or rename fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DVariable.h"
#include "tests/dictionary/DictionaryTestSupport.h"
#include "tests/support/PromptCall.h"
#include "tests/support/ScopedSystemCall.h"

namespace {

std::string Text(const Chaine& text) { return static_cast<const char*>(text); }

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DictionaryFaults, AFifoInPlaceOfTheFileIsRefusedAtOnce) {
  ScratchFolder folder;
  ASSERT_TRUE(MakeFifo(folder.File(DDicoHandler::kFileName)));
  DDicoHandler handler;
  Chaine error;
  bool opened = true;
  EXPECT_TRUE(ReturnsPromptly(folder.File(DDicoHandler::kFileName),
                              [&] { opened = handler.Open(folder.Path().c_str(), &error); }));
  EXPECT_FALSE(opened);
  EXPECT_FALSE(handler.IsOpen());
  EXPECT_NE(Text(error).find("not a regular file"), std::string::npos) << Text(error);
}

TEST(DictionaryFaults, AFailedSaveKeepsTheOldFileAndSaysSo) {
  struct Case {
    const char* call;
    SystemCallPointer failing;
    const char* message;
  };
  const Case cases[] = {
      {"write", reinterpret_cast<SystemCallPointer>(+[](int, const void*, size_t) -> ssize_t {
         errno = ENOSPC;
         return -1;
       }),
       "cannot write"},
      {"fsync", reinterpret_cast<SystemCallPointer>(+[](int) -> int {
         errno = EIO;
         return -1;
       }),
       "cannot write"},
      {"rename", reinterpret_cast<SystemCallPointer>(+[](const char*, const char*) -> int {
         errno = EIO;
         return -1;
       }),
       "cannot rename"},
  };
  ScratchFolder folder;
  WriteSampleDossier(folder.Path());
  const std::string old = ReadWholeFile(folder.File(DDicoHandler::kFileName));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    DDicoHandler handler;
    Chaine error;
    ASSERT_TRUE(handler.Open(folder.Path().c_str(), &error)) << Text(error);
    auto* clients = dynamic_cast<DRubricTable*>(handler.m_Dico.FindRubric("CLIENTS"));
    handler.Lock(1);
    clients->FindVariable("AMOUNTS")->m_nKeyNumber = 6;
    handler.UnLock(1);
    {
      ScopedSystemCall failing(c.call, c.failing);
      EXPECT_FALSE(handler.Save(&error));
    }
    EXPECT_NE(Text(error).find(c.message), std::string::npos) << Text(error);
    EXPECT_EQ(ReadWholeFile(folder.File(DDicoHandler::kFileName)), old);
    EXPECT_EQ(NamesIn(folder.Path()), (std::vector<std::string>{"dictionary.json", "dictionary.lck"}));
    DDicoHandler reader;
    ASSERT_TRUE(reader.Open(folder.Path().c_str(), &error)) << Text(error);
    EXPECT_EQ(dynamic_cast<DRubricTable*>(reader.m_Dico.FindRubric("CLIENTS"))->FindVariable("AMOUNTS")->m_nKeyNumber,
              -1);
  }
}

}  // namespace
