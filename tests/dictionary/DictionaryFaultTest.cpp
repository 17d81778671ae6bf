// The dictionary's file when the system fails it: a FIFO in place of the file, and a save
// whose write, flush or rename fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DVariable.h"
#include "tests/dictionary/DictionaryTestSupport.h"
#include "tests/support/PromptCall.h"
#include "tests/support/ScopedSystemCall.h"
#include "tests/support/WriteBackFailures.h"

namespace {

std::string Text(const Chaine& text) { return static_cast<const char*>(text); }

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
  ScratchFolder folder;
  WriteSampleDossier(folder.Path());
  const std::string old = ReadWholeFile(folder.File(DDicoHandler::kFileName));
  for (const WriteBackFailure& c : kWriteBackFailures) {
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
    EXPECT_NE(Text(error).find(c.step), std::string::npos) << Text(error);
    EXPECT_EQ(ReadWholeFile(folder.File(DDicoHandler::kFileName)), old);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"dictionary.json", "dictionary.lck"}));
    DDicoHandler reader;
    ASSERT_TRUE(reader.Open(folder.Path().c_str(), &error)) << Text(error);
    EXPECT_EQ(dynamic_cast<DRubricTable*>(reader.m_Dico.FindRubric("CLIENTS"))->FindVariable("AMOUNTS")->m_nKeyNumber,
              -1);
  }
}

// The dictionary's walks keep cursors: they run between Lock(1) and UnLock(1), and debug
// builds stop one that does not.
TEST(DictionaryDeathTest, WalksRunOnlyUnderTheDictionaryLock) {
#ifdef NDEBUG
  GTEST_SKIP() << "contracts are asserted in debug builds";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchFolder folder;
  WriteSampleDossier(folder.Path());
  DDicoHandler handler;
  ASSERT_TRUE(handler.Open(folder.Path().c_str()));
  auto* clients = dynamic_cast<DRubricTable*>(handler.m_Dico.FindRubric("CLIENTS"));
  ASSERT_NE(clients, nullptr);
  EXPECT_DEATH(handler.m_Dico.EnumRubrics(1), "EnumRubrics between Lock\\(1\\) and UnLock\\(1\\)");
  EXPECT_DEATH(clients->GetFirstVariable(), "GetFirstVariable between Lock");
  EXPECT_DEATH(clients->GetNextVariable(), "GetNextVariable between Lock");
  handler.Lock(1);
  EXPECT_NE(handler.m_Dico.EnumRubrics(1), nullptr);
  EXPECT_NE(clients->GetFirstVariable(), nullptr);
  handler.UnLock(1);
#endif
}

}  // namespace
