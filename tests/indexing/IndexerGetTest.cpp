// The road of one request: what Get answers at once (a dictionary index, a key of the file),
// what it hands to the background and how that comes back (only inside Notify, with the key
// number the file gave), the form of the index that is built and stamped, and the failures
// answered inside Get: the folder refused for a large file, the lock held by another process,
// and a lock error whose callback calls the manager again.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "coordination/VIxDicoLock.h"
#include "coordination/VIxIndexStamp.h"
#include "coordination/VIxLock.h"
#include "tests/coordination/CoordinationTestSupport.h"
#include "tests/indexing/IndexingTestSupport.h"
#include "tests/support/RecordedPauses.h"
#include "tests/support/ChildProcess.h"

namespace {

// A custom key on YEAR (record bytes 70 to 73), numbered 2, as the file gets it from Create.
const SegmentDef kYearKey{71, 4, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE, BTRV_TYPE_INTEGER, 2};

VIxIndex YearIndex() { return IndexOf({"YEAR"}, true, true); }

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::vector<SegmentDef>> SampleKeysAnd(const SegmentDef& custom) {
  std::vector<std::vector<SegmentDef>> keys = SampleKeys();
  keys.push_back({custom});
  return keys;
}

TEST(IndexerGet, ADictionaryIndexAnswersInsideGetWithoutTouchingTheLockFile) {
  IndexingDossier dossier({{"CLIENTS.DAT", 20}});
  // A folder where the lock file belongs: any attempt to take the lock fails.
  ASSERT_EQ(::mkdir(dossier.LockFile().c_str(), 0755), 0);
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");

  indexer.Get(IndexOf({"CODE"}, true, true));
  ASSERT_EQ(client.outcomes.size(), 1u);
  EXPECT_TRUE(client.outcomes[0].done);
  EXPECT_EQ(client.outcomes[0].index, "CODE");
  EXPECT_EQ(client.outcomes[0].keyNumber, 0);
  EXPECT_EQ(client.outcomes[0].thread, std::this_thread::get_id());
  EXPECT_FALSE(VIxManager::Default().IsRunning());

  // A request the dictionary does not cover needs the lock, and so fails here.
  indexer.Get(YearIndex());
  ASSERT_EQ(client.outcomes.size(), 2u);
  EXPECT_FALSE(client.outcomes[1].done);
  EXPECT_EQ(client.outcomes[1].code, VIxError::eIndexLocked);
  EXPECT_FALSE(VIxManager::Default().IsRunning());
}

// A request that cannot become a key of the file (a skipped variable, alone or with others, a
// variable the table lacks, an element beyond the count) is refused inside Get, every time,
// before anything reaches the lock file (a folder stands there: reaching it would give code 3),
// the stamp file or the data file.
TEST(IndexerGet, ARequestOnASkippedOrUnknownVariableIsRefusedBeforeAnythingIsTouched) {
  IndexingDossier dossier({{"CLIENTS.DAT", 20}});
  ASSERT_EQ(::mkdir(dossier.LockFile().c_str(), 0755), 0);
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");
  const VIxIndex requests[] = {IndexOf({"SPARE*"}, true, true), IndexOf({"BIRTH"}), IndexOf({"CODE", "SPARE"}),
                               IndexOf({"NOPE"}), IndexOf({"PHONES[3]"})};
  for (const VIxIndex& request : requests) {
    SCOPED_TRACE(Text(request.Encode()));
    for (int ask = 0; ask < 3; ++ask) {
      client.outcomes.clear();
      indexer.Get(request);
      ASSERT_EQ(client.outcomes.size(), 1u);
      EXPECT_FALSE(client.outcomes[0].done);
      EXPECT_EQ(client.outcomes[0].code, VIxError::eBtrvWrite);
      EXPECT_EQ(client.outcomes[0].status, VIxBtrvFile::eUnknownVariable);
      EXPECT_FALSE(VIxManager::Default().IsRunning());
    }
  }
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), (std::vector<std::string>{"0:CODE", "1:NAME*,-CODE%%DM"}));
  EXPECT_FALSE(FileExists(dossier.StampFile()));
}

TEST(IndexerGet, AKeyOfTheFileAnswersInsideGetAndRefreshesItsStamp) {
  IndexingDossier dossier({{"CLIENTS.DAT", 20, 4096, SampleKeysAnd(kYearKey)}});
  WriteStampFile(dossier.StampFile(), {{YearIndex(), 5}});
  ASSERT_NEAR(StampAgeInDays(dossier.StampFile(), "YEAR%%DM"), 5.0, 0.01);
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");

  indexer.Get(IndexOf({"YEAR"}, true, true));
  ASSERT_EQ(client.outcomes.size(), 1u);
  EXPECT_TRUE(client.outcomes[0].done);
  EXPECT_EQ(client.outcomes[0].index, "YEAR%%DM");
  EXPECT_EQ(client.outcomes[0].keyNumber, 2);
  EXPECT_NEAR(StampAgeInDays(dossier.StampFile(), "YEAR%%DM"), 0.0, 0.01);
  // No background work: the lock file existed only during the call.
  EXPECT_FALSE(VIxManager::Default().IsRunning());
  EXPECT_FALSE(FileExists(dossier.LockFile()));
}

TEST(IndexerGet, ANewIndexIsBuiltInTheBackgroundAndDeliveredOnlyByNotify) {
  IndexingDossier dossier({{"CLIENTS.DAT", 200}});
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");

  indexer.Get(YearIndex());
  EXPECT_TRUE(client.outcomes.empty());
  EXPECT_TRUE(VIxManager::Default().IsRunning());
  // The worker builds and stamps the key, and calls nobody.
  VIxManagerTestHook::WaitUntilDone();
  EXPECT_GE(StampAgeInDays(dossier.StampFile(), "YEAR%%DM"), 0);
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()),
            (std::vector<std::string>{"0:CODE", "1:NAME*,-CODE%%DM", "2:YEAR%%DM"}));
  EXPECT_TRUE(client.outcomes.empty());
  EXPECT_TRUE(VIxManager::Default().IsRunning()) << "a result not yet delivered keeps its file thread";
  EXPECT_TRUE(FileExists(dossier.LockFile()));

  ASSERT_TRUE(DeliverAll());
  ASSERT_EQ(client.outcomes.size(), 1u);
  EXPECT_TRUE(client.outcomes[0].done);
  EXPECT_EQ(client.outcomes[0].index, "YEAR%%DM");
  EXPECT_EQ(client.outcomes[0].keyNumber, 2);
  EXPECT_EQ(client.outcomes[0].thread, std::this_thread::get_id());
  EXPECT_FALSE(FileExists(dossier.LockFile()));

  // Asked again, the index is a key of the file: answered inside Get.
  indexer.Get(YearIndex());
  ASSERT_EQ(client.outcomes.size(), 2u);
  EXPECT_EQ(client.outcomes[1].keyNumber, 2);
  EXPECT_FALSE(VIxManager::Default().IsRunning());
}

TEST(IndexerGet, ARequestThatRepeatsAnElementIsTheIndexWithoutTheRepeat) {
  IndexingDossier dossier({{"CLIENTS.DAT", 20}});
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");
  VIxIndex repeated;
  repeated.Decode("YEAR,-YEAR%%DM");
  ASSERT_EQ(repeated.Count(), 2u);

  indexer.Get(repeated);
  ASSERT_TRUE(DeliverAll());
  ASSERT_EQ(client.outcomes.size(), 1u);
  EXPECT_EQ(client.outcomes[0].index, "YEAR%%DM");
  // The second request finds the key the first one made, instead of building it once more.
  indexer.Get(repeated);
  ASSERT_EQ(client.outcomes.size(), 2u);
  EXPECT_TRUE(client.outcomes[1].done);
  EXPECT_FALSE(VIxManager::Default().IsRunning());
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()),
            (std::vector<std::string>{"0:CODE", "1:NAME*,-CODE%%DM", "2:YEAR%%DM"}));
}

TEST(IndexerGet, ANewKeyNeverTakesANumberOfADictionaryKeyTheFileLacks) {
  // The dictionary defines keys 0 and 1; the file has only key 0.
  IndexingDossier dossier({{"CLIENTS.DAT", 20, 4096, {SampleKeys()[0]}}});
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");

  indexer.Get(YearIndex());
  ASSERT_TRUE(DeliverAll());
  ASSERT_EQ(client.outcomes.size(), 1u);
  EXPECT_EQ(client.outcomes[0].keyNumber, 2);
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), (std::vector<std::string>{"0:CODE", "2:YEAR%%DM"}));
}

TEST(IndexerGet, TheStampOfACreatedIndexNamesItAsTheFileHoldsIt) {
  IndexingDossier dossier({{"CLIENTS.DAT", 20}});
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");

  // Four bytes of YEAR are the whole variable: the file reads the key back without a count.
  indexer.Get(IndexOf({"YEAR{4}"}, true, true));
  ASSERT_TRUE(DeliverAll());
  ASSERT_EQ(client.outcomes.size(), 1u);
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()).back(), "2:YEAR%%DM");
  ASSERT_EQ(StampLines(dossier.StampFile()).size(), 1u);
  EXPECT_GE(StampAgeInDays(dossier.StampFile(), "YEAR%%DM"), 0.0);
}

TEST(IndexerGet, FiftyThousandRecordsNeedNoFolderAndOneMoreNeedsIt) {
  IndexingDossier dossier({{"SMALL.DAT", 50000}, {"LARGE.DAT", 50001}});
  RecordingClient client;
  VIxIndexer small(&client, dossier.Table(0), "", "");
  VIxIndexer large(&client, dossier.Table(1), "", "");
  {
    // Another process has the dossier's dictionary open: the folder cannot be had.
    ChildProcess other;
    ASSERT_TRUE(other.Start("hold-dictionary", {dossier.Folder()}));
    ASSERT_EQ(other.ReadLine(), "opened");

    large.Get(YearIndex());
    ASSERT_EQ(client.outcomes.size(), 1u);
    EXPECT_EQ(client.outcomes[0].code, VIxError::eExclusiveAccess);
    EXPECT_FALSE(FileExists(dossier.LockFile(1)));

    small.Get(YearIndex());
    ASSERT_TRUE(DeliverAll());
    ASSERT_EQ(client.outcomes.size(), 2u);
    EXPECT_TRUE(client.outcomes[1].done);
  }
  // Alone, the process gets the folder, and keeps it until the file's work is delivered.
  large.Get(YearIndex());
  EXPECT_EQ(client.outcomes.size(), 2u);
  EXPECT_TRUE(FolderHeldExclusively(dossier.Folder()));
  ASSERT_TRUE(DeliverAll());
  ASSERT_EQ(client.outcomes.size(), 3u);
  EXPECT_TRUE(client.outcomes[2].done);
  EXPECT_FALSE(FolderHeldExclusively(dossier.Folder()));
}

TEST(IndexerGet, ALockHeldByAnotherProcessGivesCode3AndItsHolderIsNamed) {
  IndexingDossier dossier({{"CLIENTS.DAT", 20}});
  ChildProcess holder;
  ASSERT_TRUE(holder.Start("hold-lock", {dossier.DataFile(), "pc-other"}));
  const std::string held = holder.ReadLine();
  ASSERT_EQ(held.rfind("held\t", 0), 0u) << held;
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");

  indexer.Get(YearIndex());
  ASSERT_EQ(client.outcomes.size(), 1u);
  EXPECT_EQ(client.outcomes[0].code, VIxError::eIndexLocked);
  EXPECT_FALSE(VIxManager::Default().IsRunning());
  VIxLock::LockInfos infos;
  ASSERT_TRUE(VIxDicoLock(&dossier.Handler()).GetLockInfos(dossier.Table(), infos));
  EXPECT_EQ(Text(infos.machine) + "\t" + Text(infos.user), held.substr(5));

  // The holder goes: the same request is built.
  holder.Send("unlock");
  ASSERT_EQ(holder.ReadLine(), "unlocked");
  indexer.Get(YearIndex());
  ASSERT_TRUE(DeliverAll());
  ASSERT_EQ(client.outcomes.size(), 2u);
  EXPECT_TRUE(client.outcomes[1].done);
}

// Child role "lock-error-reentry" <dossier folder> <data file> <call>: another lock object of
// the process holds the data file's lock, so a request handed to the manager directly (Start)
// gets code 3 at once; its OnError makes `call` ("IsRunning", "Notify" or "Ignore"), each of
// which removes the new file thread left without a task. Tells "answered <code> <running>"
// once Start has returned.
int LockErrorReentryRole(const std::vector<std::string>& args) {
  DDicoHandler handler;
  if (!handler.Open(args[0].c_str())) return 2;
  VIxLock holder(args[1].c_str());
  if (!holder.Lock()) return 3;
  RecordingClient client;
  VIxIndexer indexer(&client, TableAt(handler, 0), "", "");
  const std::string call = args[2];
  client.during = [&] {
    if (call == "IsRunning") VIxManager::Default().IsRunning();
    if (call == "Notify") VIxManager::Default().Notify();
    if (call == "Ignore") indexer.Ignore();
  };
  VIxManager::Default().Start(&indexer, YearIndex());
  const std::string code = client.outcomes.size() == 1 ? std::to_string(client.outcomes[0].code) : "none";
  TellParent("answered " + code + (VIxManager::Default().IsRunning() ? " running" : " idle"));
  return 0;
}
const bool kLockErrorReentryRole = RegisterChildRole("lock-error-reentry", &LockErrorReentryRole);

TEST(IndexerGet, ALockErrorCallbackMayCallTheManagerAgain) {
  IndexingDossier dossier({{"CLIENTS.DAT", 20}});
  for (const char* call : {"IsRunning", "Notify", "Ignore"}) {
    SCOPED_TRACE(call);
    ChildProcess child;
    ASSERT_TRUE(child.Start("lock-error-reentry", {dossier.Folder(), dossier.DataFile(), call}));
    // A child that waits for its own worker never answers.
    EXPECT_EQ(child.ReadLine(), "answered 3 idle");
    EXPECT_EQ(child.WaitFor(20000), 0);
  }
}

// Lock and stamp files that another user of the shared folder turned into links to a file of
// theirs: Get, Drop and DropAll answer at once, nothing is built, and that file stays whole.
TEST(IndexerGet, LockAndStampFilesThatAreLinksLeadNowhere) {
  IndexingDossier dossier({{"CLIENTS.DAT", 20}});
  const std::string victim = dossier.Folder() + "/victim.txt";
  WriteWholeFile(victim, "another user's data");
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");
  struct Case {
    std::string link;
    VIxError::eCode code;
  };
  for (const Case& c :
       {Case{dossier.LockFile(), VIxError::eIndexLocked}, Case{dossier.StampFile(), VIxError::eAlreadyIndexing}}) {
    SCOPED_TRACE(c.link);
    ASSERT_EQ(::symlink(victim.c_str(), c.link.c_str()), 0);
    client.outcomes.clear();
    indexer.Get(YearIndex());
    ASSERT_EQ(client.outcomes.size(), 1u);
    EXPECT_EQ(client.outcomes[0].code, c.code);
    EXPECT_FALSE(VIxManager::Default().IsRunning());
    EXPECT_EQ(indexer.Drop(YearIndex()).Code(), c.code);
    EXPECT_EQ(indexer.DropAll().Code(), c.code);
    EXPECT_EQ(ReadWholeFile(victim), "another user's data");
    ASSERT_EQ(::unlink(c.link.c_str()), 0);
  }
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), (std::vector<std::string>{"0:CODE", "1:NAME*,-CODE%%DM"}));
}

TEST(IndexerGet, TwoSpellingsOfOnePathAreTwoFilesForTheManager) {
  IndexingDossier dossier({{"CLIENTS.DAT", 20}});
  const std::string spelled = dossier.Folder() + "/./CLIENTS.DAT";
  RecordingClient client;
  VIxIndexer plain(&client, dossier.Table(), dossier.DataFile().c_str(), "");
  VIxIndexer other(&client, dossier.Table(), spelled.c_str(), "");

  plain.Get(YearIndex());
  // The second spelling has a lock object of its own, which cannot take the file the first
  // one's work holds.
  other.Get(IndexOf({"MONTH"}, true, true));
  ASSERT_EQ(client.outcomes.size(), 1u);
  EXPECT_EQ(client.outcomes[0].code, VIxError::eIndexLocked);
  ASSERT_TRUE(DeliverAll());
  ASSERT_EQ(client.outcomes.size(), 2u);
  EXPECT_TRUE(client.outcomes[1].done);
}

// A data file named as a lock or stamp file would be its own lock file (which the release
// deletes) or its own stamp file (which a stamp rewrites as an INI file): Get, Drop and
// DropAll refuse it with code 1 and status -8 before anything is taken, and it stays as it was.
TEST(IndexerGet, ADataFileNamedAsALockOrStampFileIsRefusedUntouched) {
  for (const char* name : {"CLIENTS.ilk", "ORDERS.ist", "STOCK.IST"}) {
    SCOPED_TRACE(name);
    IndexingDossier dossier({{name, 20}});
    const std::string before = ReadWholeFile(dossier.DataFile());
    ASSERT_FALSE(before.empty());
    const std::vector<std::string> names = NamesIn(dossier.Folder());
    RecordingClient client;
    VIxIndexer indexer(&client, dossier.Table(), "", "");
    indexer.Get(YearIndex());
    ASSERT_EQ(client.outcomes.size(), 1u);
    EXPECT_EQ(client.outcomes[0].code, VIxError::eBtrvRead);
    EXPECT_EQ(client.outcomes[0].status, VIxBtrvFile::eLockOrStampName);
    EXPECT_FALSE(VIxManager::Default().IsRunning());
    for (const VIxError& error : {indexer.Drop(YearIndex()), indexer.DropAll()}) {
      EXPECT_EQ(error.Code(), VIxError::eBtrvRead);
      EXPECT_EQ(error.BtrvErr(), VIxBtrvFile::eLockOrStampName);
    }
    EXPECT_EQ(ReadWholeFile(dossier.DataFile()), before);
    EXPECT_EQ(NamesIn(dossier.Folder()), names) << "no lock or stamp file was made";
  }
}

TEST(IndexerGet, AStampFileInUseGivesCode8AndGivesTheLockBack) {
  IndexingDossier dossier({{"CLIENTS.DAT", 20}});
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");
  {
    VIxIndexStamp inUse(dossier.DataFile().c_str());
    ASSERT_TRUE(inUse.IsOpen());
    indexer.Get(YearIndex());
  }
  ASSERT_EQ(client.outcomes.size(), 1u);
  EXPECT_EQ(client.outcomes[0].code, VIxError::eAlreadyIndexing);
  EXPECT_FALSE(FileExists(dossier.LockFile()));
  EXPECT_FALSE(VIxManager::Default().IsRunning());
}

TEST(IndexerGet, TheWorkerWaitsBrieflyForAStampFileTheApplicationHasOpen) {
  IndexingDossier dossier({{"CLIENTS.DAT", 100}});
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");
  auto hold = std::make_unique<HoldBuilds>(dossier.DataFile());
  indexer.Get(YearIndex());
  const RecordedPauses pauses(RecordedPauses::kTakeTheirTime);
  {
    // The build waits behind the long write, so the worker cannot reach the stamp file before
    // the application has it open; once the write ends the build finishes and the worker's
    // stamp meets the file held, and pauses until it is given back.
    VIxIndexStamp inUse(dossier.DataFile().c_str());
    ASSERT_TRUE(inUse.IsOpen());
    hold.reset();
    ASSERT_TRUE(pauses.WaitFor(1)) << "the worker met the stamp file held";
  }
  ASSERT_TRUE(DeliverAll());
  ASSERT_EQ(client.outcomes.size(), 1u);
  ASSERT_TRUE(client.outcomes[0].done) << client.outcomes[0].code;
  EXPECT_NEAR(StampAgeInDays(dossier.StampFile(), "YEAR%%DM"), 0.0, 0.01);
  const std::vector<long> asked = pauses.Milliseconds();
  EXPECT_LT(asked.size(), 50u) << "the worker gives up after 50 attempts";
  for (long milliseconds : asked) EXPECT_EQ(milliseconds, 20) << "the worker's pause between two attempts";
}

}  // namespace
