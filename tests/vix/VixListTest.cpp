// The listings on the tests' own dossier: keys, stamps, held locks, openers and records in the
// order of a key, as text and as JSON documents.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/LockHolderNames.h"
#include "tests/vix/VixTestSupport.h"

namespace {

using nlohmann::json;

// Gives a test a new dossier of five records in table T, with the same four keys as the request
// tests. Data files, stamps and locks go by the table's name in that folder: T.DAT, T.ist and
// T.ilk.
class VixLists : public ::testing::Test {
 protected:
  void SetUp() override { MakeTestDossier(folder.Path()); }
  std::string DataFile() const { return folder.File("T.DAT"); }

  ScratchFolder folder{"vix-lists"};
};

TEST_F(VixLists, KeysTellSystemFromCustomAndTheLastUseOfEach) {
  // Kept in a variable because the listing must give back this very text, both in the JSON
  // document and in the plain one.
  const std::string used = StampHoursFromNow(-80);
  WriteStamp(DataFile(), "D,E%%DM", used);
  const VixRun run = RunVix({"keys", folder.Path(), "T", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json document = run.Json();
  EXPECT_EQ(document["table"], "T");
  EXPECT_EQ(document["file"], DataFile());
  EXPECT_EQ(document["records"], 5);
  EXPECT_EQ(document["segments_used"], 6);
  EXPECT_EQ(document["segments_room"], 8);
  // The raw string is closed around `used` to splice it in. The whole array is compared, so an
  // added or missing member fails the test, while the order of members within an object does not
  // matter.
  const json expected = json::parse(R"([
    {"number": 0, "text": "A", "kind": "system", "dictionary": true, "last_used": null},
    {"number": 1, "text": "B,C%%DM", "kind": "custom", "dictionary": false, "last_used": null},
    {"number": 2, "text": "D,E%%DM", "kind": "custom", "dictionary": false, "last_used": ")" +
                                    used + R"("},
    {"number": 3, "text": "F[1]%%DM", "kind": "custom", "dictionary": false, "last_used": null}])");
  EXPECT_EQ(document["keys"], expected);

  const VixRun text = RunVix({"keys", folder.Path(), "T"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("5 records, 6 of 8 key segments used"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(used), std::string::npos) << text.out;
}

TEST_F(VixLists, StampsGiveAgesFlagTheFutureAndKeepUnreadableLines) {
  // 74 hours are 3.08 days, listed as 3.
  WriteStamp(DataFile(), "B,C%%DM", StampHoursFromNow(-24 * 3 - 2));
  WriteStamp(DataFile(), "D,E%%DM", StampHoursFromNow(2));
  WriteStamp(DataFile(), "F[1]%%DM", "not a time");
  WriteStamp(DataFile(), "A", StampHoursFromNow(0.4));  // 24 minutes ahead: tolerated
  // A later line of the same name, without regard to case: the first line to every reader.
  const std::string stampFile = folder.File("T.ist");
  // Written straight into the file so that the name stands there twice. Five lines then give four
  // stamps, and B,C%%DM keeps its age of 3 days, not the 0 that the added line would give.
  WriteWholeFile(stampFile, ReadWholeFile(stampFile) + "b,c%%dm=" + StampHoursFromNow(-1) + "\r\n");
  const VixRun run = RunVix({"stamps", folder.Path(), "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json stamps = run.Json()["stamps"];
  // Fatal, since the loop below indexes four elements.
  ASSERT_EQ(stamps.size(), 4u) << stamps;
  struct Expected {
    const char* index;
    json age;
    // The unreadable stamp has a null age and is not flagged as future; the one two hours ahead
    // has age 0, not a negative one.
    bool future;
  } expected[] = {{"B,C%%DM", 3, false}, {"D,E%%DM", 0, true}, {"F[1]%%DM", nullptr, false}, {"A", 0, false}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(stamps[i]["table"], "T");
    EXPECT_EQ(stamps[i]["index"], expected[i].index);
    EXPECT_EQ(stamps[i]["age_days"], expected[i].age) << expected[i].index;
    EXPECT_EQ(stamps[i]["future"], expected[i].future) << expected[i].index;
  }
  EXPECT_TRUE(stamps[2]["last_used"].is_null());
  // T is the only table, so naming it changes nothing. Ages are whole days, which lets the output
  // of two runs be compared.
  EXPECT_EQ(RunVix({"stamps", folder.Path(), "T", "--json"}).Json(), run.Json());

  const VixRun text = RunVix({"stamps", folder.Path()});
  EXPECT_NE(text.out.find("IN THE FUTURE"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("clock ahead"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("\x1b["), std::string::npos) << "no colour off a terminal";
}

TEST_F(VixLists, LocksNameTheHolderOfAnotherProcessAndSinceWhen) {
  EXPECT_EQ(RunVix({"locks", folder.Path(), "--json"}).Json(), json::parse(R"({"locks": []})"));
  // One second back, because stamps are kept to the second. They are of fixed width with the
  // largest unit first, so comparing the strings below compares the times.
  const std::string before = StampHoursFromNow(-1.0 / 3600);
  ChildProcess holder;
  ASSERT_TRUE(holder.Start("hold-lock", {DataFile()}));
  ASSERT_EQ(holder.ReadLine(), "held");
  const VixRun run = RunVix({"locks", folder.Path(), "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json locks = run.Json()["locks"];
  ASSERT_EQ(locks.size(), 1u);
  const LockHolderNames names = LockHolderNames::OfThisProcess();
  EXPECT_EQ(locks[0]["table"], "T");
  EXPECT_EQ(locks[0]["file"], DataFile());
  EXPECT_EQ(locks[0]["machine"], names.machine);
  EXPECT_EQ(locks[0]["user"], names.user);
  const std::string since = locks[0]["since"];
  EXPECT_GE(since, before);
  EXPECT_LE(since, StampHoursFromNow(0));
  holder.CloseInput();
  // The child must have ended before the next listing, or its lock could still be seen.
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(RunVix({"locks", folder.Path()}).out, "no index lock of the dossier is held\n");
}

// A folder where the lock file belongs can never be taken: the lock is held by a holder
// nobody can name, and shown so.
TEST_F(VixLists, LocksShowWhatNoOpenGetsAsHeldByAnUnknownHolder) {
  // Works only while no lock file exists yet: mkdir fails on a name already taken.
  ASSERT_EQ(mkdir(folder.File("T.ilk").c_str(), 0777), 0);
  const VixRun run = RunVix({"locks", folder.Path(), "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json locks = run.Json()["locks"];
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0]["table"], "T");
  // An unknown holder gives empty strings, not null, and the lock is listed all the same.
  EXPECT_EQ(locks[0]["machine"], "");
  EXPECT_EQ(locks[0]["user"], "");
  const VixRun text = RunVix({"locks", folder.Path()});
  EXPECT_NE(text.out.find("held by an unknown holder"), std::string::npos) << text.out;
}

TEST_F(VixLists, WhoListsTheProcessesThatHaveTheDossierOpen) {
  // The process that runs this listing does not count itself among the holders.
  EXPECT_EQ(RunVix({"who", folder.Path(), "--json"}).Json(), json::parse(R"({"holders": []})"));
  ChildProcess first;
  ChildProcess second;
  ASSERT_TRUE(first.Start("open-dossier", {folder.Path()}));
  ASSERT_EQ(first.ReadLine(), "opened");
  ASSERT_TRUE(second.Start("open-dossier", {folder.Path()}));
  ASSERT_EQ(second.ReadLine(), "opened");
  const VixRun run = RunVix({"who", folder.Path(), "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json holders = run.Json()["holders"];
  ASSERT_EQ(holders.size(), 2u) << holders;
  std::vector<int> pids = {holders[0]["pid"], holders[1]["pid"]};
  // Both lists are sorted because the order in which holders are listed is not part of what is
  // tested.
  std::sort(pids.begin(), pids.end());
  std::vector<int> started = {first.Pid(), second.Pid()};
  std::sort(started.begin(), started.end());
  EXPECT_EQ(pids, started);
  EXPECT_EQ(holders[0]["machine"], LockHolderNames::OfThisProcess().machine);
  // The length of a stamp to the second with its closing Z, such as 2000-01-01T00:00:00Z.
  EXPECT_EQ(holders[0]["since"].get<std::string>().size(), 20u) << holders[0]["since"];
  // Killed rather than told to end, so the process has no chance to sign itself off; the listing
  // has to leave it out nonetheless. Wait makes sure that it is gone before the next run.
  first.Kill();
  first.Wait();
  const json after = RunVix({"who", folder.Path(), "--json"}).Json()["holders"];
  ASSERT_EQ(after.size(), 1u) << "a killed process is no opener";
  EXPECT_EQ(after[0]["pid"], second.Pid());
}

TEST_F(VixLists, ScanWalksAKeyFromTheFirstRecordOrFromAValue) {
  const VixRun all = RunVix({"scan", folder.Path(), "T", "--key", "2", "--json"});
  ASSERT_EQ(all.status, 0) << all.err;
  const json records = all.Json()["records"];
  ASSERT_EQ(records.size(), 5u);
  // Key 2 is D then E: (-5, 1), (0, 9), (12, 2), (12, 3), (30, 7).
  std::vector<std::string> codes;
  for (const json& record : records) codes.push_back(record["A"]);
  // The negative D comes first, so the values are ordered as signed numbers, and the two records
  // with D = 12 are told apart by E: K0004 (2) before K0003 (3).
  EXPECT_EQ(codes, (std::vector<std::string>{"K0002", "K0005", "K0004", "K0003", "K0001"}));
  EXPECT_EQ(records[0], json::parse(R"({"A": "K0002", "B": "Annecy", "C": "Quai", "D": -5, "E": 1,
                                        "F": ["Noël", "Zoé"]})"));

  // Key 1 starts with B, and no town is named just M: the walk begins at the first value not below
  // it, which skips Annecy and Lyon, and stops after two records.
  const VixRun from = RunVix({"scan", folder.Path(), "T", "--key", "1", "--from", "M", "--limit", "2", "--json"});
  ASSERT_EQ(from.status, 0) << from.err;
  const json two = from.Json()["records"];
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0]["B"], "Metz");
  EXPECT_EQ(two[1]["B"], "Nantes");
  // A start past the last value is no error and gives an empty array.
  EXPECT_EQ(RunVix({"scan", folder.Path(), "T", "--key", "1", "--from", "Z", "--json"}).Json()["records"],
            json::array());

  // The UTF-8 locale is set for this run because the expected line has accented names. Elements
  // count from 0, so F[1] is the second name shown, André, and Léa plays no part in the order.
  const VixRun text = RunVix({"scan", folder.Path(), "T", "--key", "3", "--limit", "1"}, {"LC_ALL=C.UTF-8"});
  // Key 3 is F[1]: André comes first.
  EXPECT_EQ(text.out, "A=K0001  B=Lyon  C=Rue  D=30  E=7  F=[Léa,André]\n");
}

}  // namespace
