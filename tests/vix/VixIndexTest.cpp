// Requests through the tool: explain foretells what get then does (the answer, the new key's
// number, the keys dropped to make room), and the codes of a held lock, of a folder that
// another process keeps open, of a file without room; drop and drop-all.
#include <gtest/gtest.h>

#include "tests/support/LockHolderNames.h"
#include "tests/vix/VixTestSupport.h"

namespace {

using nlohmann::json;

// Gives a test its own scratch dossier, since gtest builds a new fixture object for each TEST_F.
// Table T starts with the keys 0:A, 1:B,C%%DM, 2:D,E%%DM and 3:F[1]%%DM, which fill 1 + 2 + 2 + 1
// = 6 of the file's 8 key segments. The numbers and drops expected below follow from this start,
// so a change to the test dossier's keys changes them too.
class VixIndexes : public ::testing::Test {
 protected:
  void SetUp() override { MakeTestDossier(folder.Path()); }
  std::string DataFile() const { return folder.File("T.DAT"); }
  // The exit status is 0 even when the plan foretells a failure: the foretold code stands in the
  // plan's "code" member, so the tests of codes 3 and 7 go through here as well.
  json Explain(const std::string& index) {
    const VixRun run = RunVix({"explain", folder.Path(), "T", index, "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.Json();
  }
  // `status` is the exit status of the process, not the code in the document: a get refused with
  // code 7 exits with 1 and still prints its JSON document.
  json Get(const std::string& index, int status = 0) {
    const VixRun run = RunVix({"get", folder.Path(), "T", index, "--json"});
    EXPECT_EQ(run.status, status) << run.out << run.err;
    return run.Json();
  }
  // Gives "number:text" for the keys in the order listed, so that one comparison checks which keys
  // exist, their numbers and their order.
  std::vector<std::string> KeyTexts() {
    std::vector<std::string> texts;
    const VixRun run = RunVix({"keys", folder.Path(), "T", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    const json document = run.Json();
    for (const json& key : document["keys"]) {
      texts.push_back(std::to_string(key["number"].get<int>()) + ":" + key["text"].get<std::string>());
    }
    return texts;
  }

  ScratchFolder folder{"vix-indexes"};
};

TEST_F(VixIndexes, ExplainTellsTheAnswersGetGivesAtOnce) {
  // The relation is "same" where the key's text is the request itself, and "stronger" where a key
  // of another text serves it, as D,E%%DM serves D%%DM. Key 0 is the dictionary's own; the other
  // three are found in the data file.
  struct Case {
    const char* request;
    const char* answer;
    int key;
    const char* text;
    const char* relation;
  } cases[] = {
      {"A", "dictionary", 0, "A", "same"},
      {"A%%DM", "dictionary", 0, "A", "stronger"},
      {"B,C%%DM", "file", 1, "B,C%%DM", "same"},
      {"D%%DM", "file", 2, "D,E%%DM", "stronger"},
  };
  for (const Case& c : cases) {
    const json plan = Explain(c.request);
    EXPECT_EQ(plan["answer"], c.answer) << c.request;
    EXPECT_EQ(plan["key"], c.key) << c.request;
    EXPECT_EQ(plan["text"], c.text) << c.request;
    EXPECT_EQ(plan["relation"], c.relation) << c.request;
    EXPECT_EQ(plan["code"], 0);
    EXPECT_TRUE(plan["new_key"].is_null());
    EXPECT_TRUE(plan["locked_by"].is_null());
  }
  // Explaining changed nothing: no stamp file, no lock file.
  for (const std::string& name : folder.Names()) {
    EXPECT_FALSE(name.ends_with(".ist") || name.ends_with(".ilk")) << name;
  }
  // Get comes after the check on the files, which speaks of explain only as long as nothing else
  // has run.
  for (const Case& c : cases) {
    const json got = Get(c.request);
    EXPECT_EQ(got["key"], c.key) << c.request;
    EXPECT_EQ(got["text"], c.text) << c.request;
    // "Get" marks an answer given at once; a key that had to be built is answered in "Notify", as
    // the next test expects.
    EXPECT_EQ(got["answered_in"], "Get") << c.request;
  }
}

TEST_F(VixIndexes, ExplainForetellsTheKeysABuildDropsAndGetDropsThem) {
  // 6 of 8 segments used; four more need room: the custom keys used longest ago (at least a
  // day ago) go first, until the new key fits.
  WriteStamp(DataFile(), "B,C%%DM", StampHoursFromNow(-24 * 5));
  WriteStamp(DataFile(), "D,E%%DM", StampHoursFromNow(-24 * 9));
  WriteStamp(DataFile(), "F[1]%%DM", StampHoursFromNow(-24 * 30));
  const std::vector<std::string> before = KeyTexts();
  // Four segments are needed and two are free. Dropping F[1]%%DM (30 days) leaves 3 free, then
  // D,E%%DM (9 days) leaves 5, which is enough, so B,C%%DM (5 days) stays.
  const json plan = Explain("C,-D,E,B%%D");
  EXPECT_EQ(plan["answer"], "build");
  EXPECT_EQ(plan["code"], 0);
  EXPECT_EQ(plan["text"], "C,-D,E,B%%D");
  // The new key takes 4, although the drops free the numbers 2 and 3.
  EXPECT_EQ(plan["new_key"], 4);
  ASSERT_EQ(plan["evict"].size(), 2u) << plan;
  EXPECT_EQ(plan["evict"][0]["text"], "F[1]%%DM");
  EXPECT_EQ(plan["evict"][0]["number"], 3);
  EXPECT_EQ(plan["evict"][1]["text"], "D,E%%DM");
  EXPECT_FALSE(plan["evict"][1]["last_used"].is_null());
  EXPECT_EQ(plan["needs_folder"], false);
  EXPECT_EQ(KeyTexts(), before) << "explain drops nothing";

  const json got = Get("C,-D,E,B%%D");
  EXPECT_EQ(got["code"], 0);
  EXPECT_EQ(got["key"], plan["new_key"]);
  EXPECT_EQ(got["answered_in"], "Notify");
  // Now 1 + 2 + 4 = 7 of the 8 segments are used. The parentheses around the vector keep the
  // commas in its braces from splitting the macro's arguments.
  EXPECT_EQ(KeyTexts(), (std::vector<std::string>{"0:A", "1:B,C%%DM", "4:C,-D,E,B%%D"}));
}

TEST_F(VixIndexes, NoRoomWithoutKeysADayOldIsCodeSevenAndDropsNothing) {
  WriteStamp(DataFile(), "B,C%%DM", StampHoursFromNow(-5));
  WriteStamp(DataFile(), "D,E%%DM", StampHoursFromNow(-11));  // 0.46 day: not a day old
  // Two segments are missing again, but both stamps are too recent, and F[1]%%DM, which has no
  // stamp at all, is not taken for an old key either.
  const json plan = Explain("C,-D,E,B%%D");
  EXPECT_EQ(plan["code"], 7);
  EXPECT_EQ(plan["evict"], json::array());
  EXPECT_FALSE(plan["message"].is_null());
  const json got = Get("C,-D,E,B%%D", 1);
  EXPECT_EQ(got["code"], 7);
  EXPECT_EQ(got["message"], plan["message"]);
  EXPECT_EQ(KeyTexts().size(), 4u);
}

TEST_F(VixIndexes, AnotherProcessHoldingTheLockIsCodeThreeEverywhere) {
  ChildProcess holder;
  ASSERT_TRUE(holder.Start("hold-lock", {DataFile()}));
  // The child reports once it has the lock; without this wait explain could look before the lock
  // is taken.
  ASSERT_EQ(holder.ReadLine(), "held");
  // The child runs on the same machine and under the same user, so this process's own names are
  // the ones expected of the holder.
  const LockHolderNames names = LockHolderNames::OfThisProcess();
  const json plan = Explain("E%%DM");
  EXPECT_EQ(plan["code"], 3);
  EXPECT_EQ(plan["locked_by"], json({{"machine", names.machine}, {"user", names.user}}));
  EXPECT_EQ(plan["answer"], "build") << "the plan still tells what a build would do";

  const VixRun get = RunVix({"get", folder.Path(), "T", "E%%DM", "--json"});
  EXPECT_EQ(get.status, 1);
  EXPECT_EQ(get.Json()["code"], 3);
  EXPECT_EQ(get.Json()["message"], plan["message"]);
  EXPECT_NE(get.err.find("code 3"), std::string::npos) << get.err;
  for (const std::vector<std::string>& drop :
       {std::vector<std::string>{"drop", folder.Path(), "T", "B,C%%DM", "--json"},
        std::vector<std::string>{"drop-all", folder.Path(), "T", "--json"}}) {
    const VixRun run = RunVix(drop);
    EXPECT_EQ(run.status, 1) << drop[0];
    EXPECT_EQ(run.Json()["code"], 3) << drop[0];
  }
  // The dictionary's own answer needs no lock.
  EXPECT_EQ(Explain("A")["code"], 0);
  EXPECT_EQ(Get("A")["key"], 0);
}

TEST_F(VixIndexes, ALargeFileWhileAnotherProcessHasTheDossierOpenIsCodeFive) {
  ScratchFolder large{"vix-large"};
  // One record past the 50000 up to which a build leaves the folder shared. The fixture's dossier
  // is too small for this, and its helpers are bound to it, so the test calls RunVix itself.
  MakeTestDossier(large.Path(), 50001);
  ChildProcess opener;
  ASSERT_TRUE(opener.Start("open-dossier", {large.Path()}));
  ASSERT_EQ(opener.ReadLine(), "opened");
  const VixRun explain = RunVix({"explain", large.Path(), "T", "E%%DM", "--json"});
  const json plan = explain.Json();
  EXPECT_EQ(plan["records"], 50001);
  EXPECT_EQ(plan["needs_folder"], true);
  EXPECT_EQ(plan["code"], 5);
  ASSERT_EQ(plan["folder_held_by"].size(), 1u);
  EXPECT_EQ(plan["folder_held_by"][0]["machine"], LockHolderNames::OfThisProcess().machine);
  const VixRun get = RunVix({"get", large.Path(), "T", "E%%DM", "--json"});
  EXPECT_EQ(get.status, 1);
  EXPECT_EQ(get.Json()["code"], 5);

  opener.CloseInput();
  ASSERT_EQ(opener.Wait(), 0);
  // With the opener gone the code falls from 5 to 0, while needs_folder stays true: the need comes
  // from the size of the file, not from who has it open.
  const json alone = RunVix({"explain", large.Path(), "T", "E%%DM", "--json"}).Json();
  EXPECT_EQ(alone["code"], 0);
  EXPECT_EQ(alone["needs_folder"], true);
  EXPECT_EQ(alone["folder_held_by"], json::array());
}

TEST_F(VixIndexes, AStampFromAClockAheadIsErasedBeforeABuildThatNeedsRoom) {
  WriteStamp(DataFile(), "B,C%%DM", StampHoursFromNow(-24 * 5));
  WriteStamp(DataFile(), "F[1]%%DM", StampHoursFromNow(3));
  // By its five days B,C%%DM could be dropped, and its 2 segments with the 2 free ones would just
  // fit the new key. The stamp three hours ahead prevents this, as the reset takes the good stamp
  // along with the wrong one.
  const json plan = Explain("C,-D,E,B%%D");
  // True here for a small file too, so the number of records is not the only reason to need the
  // folder alone.
  EXPECT_EQ(plan["needs_folder"], true);
  EXPECT_EQ(plan["stamps_reset"], true);
  EXPECT_EQ(plan["code"], 7) << "once the stamps are erased no key is a day old";
  EXPECT_EQ(RunVix({"stamps", folder.Path(), "--json"}).Json()["stamps"].size(), 2u) << "explain erased nothing";
}

TEST_F(VixIndexes, NoWaitReportsWhatGetAnsweredAtOnce) {
  const VixRun atOnce = RunVix({"get", folder.Path(), "T", "B%%DM", "--no-wait", "--json"});
  EXPECT_EQ(atOnce.status, 0);
  EXPECT_EQ(atOnce.Json()["state"], "done");
  EXPECT_EQ(atOnce.Json()["key"], 1);
  // No key of T starts with E, so this one has to be built. Exit status 0 then says only that the
  // request was queued; code and key are null because 0 is a real value of both.
  const VixRun queued = RunVix({"get", folder.Path(), "T", "E%%DM", "--no-wait", "--json"});
  EXPECT_EQ(queued.status, 0) << queued.err;
  const json document = queued.Json();
  EXPECT_EQ(document["state"], "queued");
  EXPECT_TRUE(document["code"].is_null());
  EXPECT_TRUE(document["key"].is_null());
  EXPECT_TRUE(document["answered_in"].is_null());
}

TEST_F(VixIndexes, DropAndDropAllGoThroughTheIndexer) {
  WriteStamp(DataFile(), "B,C%%DM", StampHoursFromNow(-30));
  const VixRun drop = RunVix({"drop", folder.Path(), "T", "B,C%%DM", "--json"});
  EXPECT_EQ(drop.status, 0) << drop.err;
  EXPECT_EQ(drop.Json(), json::parse(R"({"code": 0, "status": 0, "message": null})"));
  // The keys that remain keep their numbers; nothing moves down to fill the gap left by 1.
  EXPECT_EQ(KeyTexts(), (std::vector<std::string>{"0:A", "2:D,E%%DM", "3:F[1]%%DM"}));
  // The stamp goes with its key.
  EXPECT_EQ(RunVix({"stamps", folder.Path(), "--json"}).Json()["stamps"], json::array());

  // The dictionary's key cannot be dropped by name, whereas drop-all below passes over it and
  // still succeeds.
  const VixRun system = RunVix({"drop", folder.Path(), "T", "A", "--json"});
  EXPECT_EQ(system.status, 1);
  EXPECT_NE(system.Json()["code"], 0);
  EXPECT_FALSE(system.Json()["message"].is_null());

  const VixRun all = RunVix({"drop-all", folder.Path(), "T"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, "drop-all T: done\n");
  EXPECT_EQ(KeyTexts(), std::vector<std::string>{"0:A"});
}

}  // namespace
