// The opener records: who has a dossier open, as this process and processes started afresh
// see it, and that the folder's exclusion never depends on them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/VTimeStamp.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DDicoOpeners.h"
#include "tests/dictionary/DictionaryTestSupport.h"
#include "tests/support/LockHolderNames.h"

namespace {

// Checks the records that tell who has a dossier open against handlers of this process and child
// processes that hold the folder. Tests compare two views: List, which returns the live openers
// and removes records nobody holds, and the file names in the folder, which show a record even
// when its process is dead. The exclusion is tried with a forged record and with a deleted one, to
// show that it follows the real openers and not these files.
class Openers : public ::testing::Test {
 protected:
  void SetUp() override { WriteSampleDossier(folder.Path()); }

  std::vector<DDicoOpener> List() {
    std::vector<DDicoOpener> openers;
    Chaine error;
    EXPECT_TRUE(DDicoOpeners::List(folder.Path().c_str(), openers, &error)) << static_cast<const char*>(error);
    return openers;
  }
  std::vector<unsigned long> ProcessIds() {
    std::vector<unsigned long> ids;
    for (const DDicoOpener& opener : List()) ids.push_back(opener.processId);
    return ids;
  }
  // Looks at the file names and not at List, because listing would itself remove a dead process's
  // record. The dash in the suffix keeps process 42 from matching a name that ends in 4242.
  bool HasRecordOf(unsigned long processId) const {
    const std::string suffix = "-" + std::to_string(processId);
    for (const std::string& name : folder.Names()) {
      if (name.starts_with(DDicoOpeners::kRecordPrefix) && name.ends_with(suffix)) return true;
    }
    return false;
  }

  ScratchFolder folder;
};

VTimeStamp Now() {
  VTimeStamp now;
  now.Set(VTimeStamp::eNow);
  return now;
}

TEST_F(Openers, AProcessIsListedOnceWithItsNamesFromItsFirstHandlerToItsLast) {
  EXPECT_TRUE(List().empty());
  // Without the second taken off, an opening at 10.7 s recorded as 10 would seem to precede a time
  // of 10.5 taken before it.
  VTimeStamp before = Now();
  before.AddCount(-1, VTimeStamp::eSecond);  // the record keeps whole seconds
  DDicoHandler first;
  DDicoHandler second;
  ASSERT_TRUE(first.Open(folder.Path().c_str()));
  ASSERT_TRUE(second.Open(folder.Path().c_str()));
  const std::vector<DDicoOpener> openers = List();
  // Two handlers of one process share a single entry, and it lasts until the second one closes.
  ASSERT_EQ(openers.size(), 1u);
  const LockHolderNames names = LockHolderNames::OfThisProcess();
  EXPECT_EQ(std::string(openers[0].machine), names.machine);
  EXPECT_EQ(std::string(openers[0].user), names.user);
  EXPECT_EQ(openers[0].processId, static_cast<unsigned long>(getpid()));
  EXPECT_GE(openers[0].since, before);
  EXPECT_LE(openers[0].since, Now());

  first.Close();
  EXPECT_EQ(ProcessIds(), std::vector<unsigned long>{static_cast<unsigned long>(getpid())});
  second.Close();
  EXPECT_TRUE(List().empty());
  EXPECT_FALSE(HasRecordOf(getpid()));
}

TEST_F(Openers, OtherProcessesAreListedWhileAliveAndADeadOnesRecordGoesAtTheNextListing) {
  ChildProcess closing;
  ChildProcess dying;
  ASSERT_TRUE(closing.Start("hold", {folder.Path()}));
  // Waiting for the child's answer makes sure that it has the folder open before the listing is
  // taken.
  ASSERT_EQ(closing.ReadLine(), "opened");
  ASSERT_TRUE(dying.Start("hold", {folder.Path()}));
  ASSERT_EQ(dying.ReadLine(), "opened");
  const auto closingId = static_cast<unsigned long>(closing.Pid());
  const auto dyingId = static_cast<unsigned long>(dying.Pid());
  std::vector<unsigned long> ids = ProcessIds();
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_NE(std::find(ids.begin(), ids.end(), closingId), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), dyingId), ids.end());

  ASSERT_EQ(closing.Wait(), 0);
  EXPECT_FALSE(HasRecordOf(closingId));
  dying.Kill();
  dying.Wait();
  // This has to come before the next List call, which clears the record away.
  EXPECT_TRUE(HasRecordOf(dyingId)) << "a killed process cannot remove its record";
  EXPECT_TRUE(List().empty());
  EXPECT_FALSE(HasRecordOf(dyingId));
}

TEST_F(Openers, TheExclusionNeverReadsTheRecords) {
  // A forged record that nobody holds is not listed, goes, and refuses nobody.
  WriteWholeFile(folder.File(std::string(DDicoOpeners::kRecordPrefix) + "PC07-4242"),
                 "MACHINE=PC07\r\nUSER=martin\r\nPID=4242\r\nSINCE=2027-01-02T17:37:50Z\r\n");
  DDicoHandler handler;
  ASSERT_TRUE(handler.Open(folder.Path().c_str()));
  EXPECT_TRUE(handler.SetExclusive(true));
  EXPECT_TRUE(handler.SetExclusive(false));
  EXPECT_EQ(ProcessIds(), std::vector<unsigned long>{static_cast<unsigned long>(getpid())});
  EXPECT_FALSE(HasRecordOf(4242));

  // Another process whose record was deleted still keeps the folder from being exclusive.
  ChildProcess holder;
  ASSERT_TRUE(holder.Start("hold", {folder.Path()}));
  ASSERT_EQ(holder.ReadLine(), "opened");
  for (const std::string& name : folder.Names()) {
    if (name.ends_with("-" + std::to_string(holder.Pid()))) std::filesystem::remove(folder.File(name));
  }
  EXPECT_EQ(ProcessIds(), std::vector<unsigned long>{static_cast<unsigned long>(getpid())});
  // The listing above shows only this process, yet the request fails because the holder still has
  // the folder open. Once the holder has ended, the same request succeeds.
  EXPECT_FALSE(handler.SetExclusive(true));
  ASSERT_EQ(holder.Wait(), 0);
  EXPECT_TRUE(handler.SetExclusive(true));
}

TEST(OpenersOfAMissingFolder, AreRefusedWithTheReason) {
  // Starts with one element so that the test can tell whether a failed listing empties the vector.
  std::vector<DDicoOpener> openers(1);
  Chaine error;
  EXPECT_FALSE(DDicoOpeners::List("/no/such/dossier", openers, &error));
  EXPECT_TRUE(openers.empty());
  EXPECT_NE(std::string(error).find("/no/such/dossier"), std::string::npos) << static_cast<const char*>(error);
}

}  // namespace
