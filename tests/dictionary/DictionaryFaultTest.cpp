// The dictionary's file when the system fails it: a FIFO in place of the file, and a save
// whose write, flush or rename fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DVariable.h"
#include "tests/dictionary/DictionaryTestSupport.h"
#include "tests/support/ChaineText.h"
#include "tests/support/PromptCall.h"
#include "tests/support/ScopedSystemCall.h"
#include "tests/support/WriteBackFailures.h"

namespace {

// Opens and saves a dictionary while the system misbehaves. The first test puts a FIFO under the
// dictionary's name and wants a prompt refusal, because a plain blocking open of a FIFO for
// reading waits until a writer comes. The second makes one system call of a save fail for each row
// of kWriteBackFailures, then checks the message, the bytes of the file, the folder's names and
// what a new handler reads.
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
    // The sample holds -1 here, so reading 6 below would show that the failed save had reached the
    // file.
    clients->FindVariable("AMOUNTS")->m_nKeyNumber = 6;
    handler.UnLock(1);
    {
      // The inner block ends the simulated failure before the checks, which read files and open a
      // second handler themselves.
      ScopedSystemCall failing(c.call, c.failing);
      EXPECT_FALSE(handler.Save(&error));
    }
    EXPECT_NE(Text(error).find(c.step), std::string::npos) << Text(error);
    EXPECT_EQ(ReadWholeFile(folder.File(DDicoHandler::kFileName)), old);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"dictionary.json", "dictionary.lck", OpenerRecordName()}));
    DDicoHandler reader;
    ASSERT_TRUE(reader.Open(folder.Path().c_str(), &error)) << Text(error);
    EXPECT_EQ(
        dynamic_cast<DRubricTable*>(reader.m_Dico.FindRubric("CLIENTS"))->FindVariable("AMOUNTS")->m_nKeyNumber, -1);
  }
}

}  // namespace
