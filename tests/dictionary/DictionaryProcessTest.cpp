// Folder exclusivity between processes: the test binary runs itself as the other process.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DVariable.h"
#include "tests/dictionary/DictionaryTestSupport.h"

namespace {

// The exit code of a "try-open" child: 0 opened, 2 held exclusively, 1 other failure.
int TryOpenInAnotherProcess(const std::string& folder) {
  ChildProcess child;
  return child.Start("try-open", {folder}) ? child.Wait() : -1;
}

class FolderExclusivity : public ::testing::Test {
 protected:
  void SetUp() override { WriteSampleDossier(folder.Path()); }
  ScratchFolder folder;
};

TEST_F(FolderExclusivity, RefusedWhileAnotherProcessHasTheDictionaryOpenGrantedOnceItClosesOrDies) {
  DDicoHandler handler;
  ASSERT_TRUE(handler.Open(folder.Path().c_str()));

  ChildProcess closing;
  ASSERT_TRUE(closing.Start("hold", {folder.Path()}));
  ASSERT_EQ(closing.ReadLine(), "opened");
  EXPECT_FALSE(handler.SetExclusive(true));
  ASSERT_EQ(closing.Wait(), 0);
  ASSERT_TRUE(handler.SetExclusive(true));
  ASSERT_TRUE(handler.SetExclusive(false));

  ChildProcess dying;
  ASSERT_TRUE(dying.Start("hold", {folder.Path()}));
  ASSERT_EQ(dying.ReadLine(), "opened");
  EXPECT_FALSE(handler.SetExclusive(true));
  dying.Kill();
  dying.Wait();
  EXPECT_TRUE(handler.SetExclusive(true));
  EXPECT_TRUE(handler.SetExclusive(false));
}

TEST_F(FolderExclusivity, HeldFolderKeepsOtherProcessesOutButNeverRefusesASecondHandlerOfThisProcess) {
  DDicoHandler first;
  DDicoHandler second;
  ASSERT_TRUE(first.Open(folder.Path().c_str()));
  ASSERT_TRUE(second.Open((folder.Path() + "/" + DDicoHandler::kFileName).c_str()));

  ASSERT_TRUE(first.SetExclusive(true));
  EXPECT_TRUE(second.SetExclusive(true));
  EXPECT_EQ(TryOpenInAnotherProcess(folder.Path()), 2);

  // A handler of this process opens the held folder; the levels of both handlers add up.
  DDicoHandler third;
  ASSERT_TRUE(third.Open(folder.Path().c_str()));
  third.Close();
  ASSERT_TRUE(first.SetExclusive(false));
  EXPECT_EQ(TryOpenInAnotherProcess(folder.Path()), 2);

  // Closing a handler gives back the levels it still holds.
  second.Close();
  EXPECT_EQ(TryOpenInAnotherProcess(folder.Path()), 0);

  // The refusal the other process sees names the reason.
  ASSERT_TRUE(first.SetExclusive(true));
  ChildProcess refused;
  ASSERT_TRUE(refused.Start("hold", {folder.Path()}));
  EXPECT_NE(refused.ReadLine().find("the folder is held exclusively by another process"), std::string::npos);
  EXPECT_EQ(refused.Wait(), 0);
}

TEST(DictionarySave, AProcessKilledWhileSavingLeavesTheOldFileOrTheNewOneNeverATornOne) {
  ScratchFolder folder;
  WriteSampleDossier(folder.Path());
  std::mt19937 random(20261222);
  for (int round = 0; round < 20; ++round) {
    ChildProcess saver;
    ASSERT_TRUE(saver.Start("save-loop", {folder.Path()}));
    ASSERT_EQ(saver.ReadLine(), "opened");
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 10000));
    saver.Kill();
    saver.Wait();
    DDicoHandler handler;
    Chaine error;
    ASSERT_TRUE(handler.Open(folder.Path().c_str(), &error))
        << "round " << round << ": " << static_cast<const char*>(error);
    auto* clients = dynamic_cast<DRubricTable*>(handler.m_Dico.FindRubric("CLIENTS"));
    ASSERT_NE(clients, nullptr);
    const int key = clients->FindVariable("AMOUNTS")->m_nKeyNumber;
    EXPECT_TRUE(key == -1 || key == 3 || key == 4) << key;
  }
  // The next save takes away the temporary files that killed savers left.
  DDicoHandler handler;
  ASSERT_TRUE(handler.Open(folder.Path().c_str()));
  ASSERT_TRUE(handler.Save());
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"dictionary.json", "dictionary.lck", OpenerRecordName()}));
}

}  // namespace
