// A linked data file behaves as a SQLite file through BTRCALL: each scenario runs on a SQLite
// file and on a path holding a link file, and must give the same statuses, records, counts and
// Stat images, call by call. The scenarios cover writes and their statuses, every Get,
// duplicates, transactions (a duplicate inside one leaves it usable), keys made and dropped, and
// owners.

#include <sodium.h>

#include <thread>

#include "tests/btrieve/BtrvServerTestSupport.h"

namespace {

using Trace = std::vector<std::string>;

// Builds a 100-byte record filled with blanks: the id in bytes 0 to 3, the text from byte 4, cut
// at 20 bytes, and the amount in bytes 29 and 30. Key definitions count positions from 1, so these
// are positions 1, 5 and 30 in Definition; a change here must be made there too.
std::string Record(std::uint32_t id, const std::string& text, std::uint16_t amount = 0) {
  std::string record(100, ' ');
  std::memcpy(record.data(), &id, 4);
  std::memcpy(record.data() + 4, text.data(), std::min<std::size_t>(text.size(), 20));
  std::memcpy(record.data() + 29, &amount, 2);
  return record;
}

// The id as its four raw bytes, the form in which key 0 takes a value to seek.
std::string Id(std::uint32_t id) { return std::string(reinterpret_cast<const char*>(&id), 4); }

// key 0: the id (modifiable, unique); key 1: the text (duplicates, not modifiable); key 2:
// the amount (duplicates, modifiable, descending).
std::string Definition() {
  return FileDefinition(100, 4096,
                        {{{1, 4, BTRV_KEY_MODIFIABLE, BTRV_TYPE_INTEGER}},
                         {{5, 20, BTRV_KEY_DUPLICATES | BTRV_KEY_CASE_INSENSITIVE, BTRV_TYPE_STRING}},
                         {{30, 2, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE | BTRV_KEY_DESCENDING,
                           BTRV_TYPE_UNSIGNED_BINARY}}});
}

// A data file through BTRCALL at `path`: a SQLite file, or a link file that names a table on
// the server; both sides of a comparison run the same calls.
class EngineFile {
 public:
  explicit EngineFile(std::string path) : path_(std::move(path)) {}
  short Open(const std::string& owner = "") { return file_.Open(path_, BTRV_OPEN_NORMAL, owner); }
  short Insert(const std::string& record, signed char key = -1) { return file_.Insert(record, key); }
  short Update(const std::string& record, signed char key) { return file_.Update(record, key); }
  short Delete() { return file_.Delete(); }
  short Get(unsigned short operation, signed char key, std::string& value, std::string& record) {
    return file_.Get(operation, key, value, record);
  }
  short Stat(std::vector<unsigned char>& out) { return file_.Stat(out); }
  std::uint32_t RecordCount() { return file_.RecordCount(); }
  std::vector<std::string> Walk(signed char key, short* end, bool backwards) {
    return file_.Walk(key, end, backwards);
  }
  short CreateIndex(const std::vector<SegmentDef>& segments, int number) {
    return file_.CreateIndex(segments, number);
  }
  short DropIndex(int number) { return file_.DropIndex(number); }
  // Pads the owner with zeros to the 9 bytes the call is given, so "Secret1" gets two. The owner
  // may have at most 9 characters, because the padding count is unsigned and would wrap. The same
  // bytes go in as data and as key, and the mode travels as the key number.
  short SetOwner(const std::string& owner, int mode) {
    std::string data = owner + std::string(9 - owner.size(), '\0');
    std::string key = data;
    unsigned int length = 9;
    return BTRCALL(BTRV_OP_SET_OWNER, file_.Block(), data.data(), &length, key.data(), 9,
                   static_cast<signed char>(mode));
  }
  short Begin() { return Transaction(BTRV_OP_BEGIN_TRANSACTION); }
  short End() { return Transaction(BTRV_OP_END_TRANSACTION); }
  short Abort() { return Transaction(BTRV_OP_ABORT_TRANSACTION); }

 private:
  // Passes no position block, so the transaction belongs to the client and not to the file this
  // object holds open.
  static short Transaction(unsigned short operation) {
    unsigned char key[1] = {};
    return BTRCALL(operation, nullptr, nullptr, nullptr, key, 0, 0);
  }
  std::string path_;
  OpenedFile file_;
};

// File appears in no parameter and cannot be deduced, so callers write Step<File>. The call under
// test runs while the arguments are evaluated; only its status arrives here.
template <typename File>
void Step(Trace& trace, const std::string& what, short status) {
  trace.push_back(what + " -> " + std::to_string(status));
}

// Traces the status and, on success, the first 31 bytes of the record, which end with the amount.
// After a failure the record is left out of the comparison. The value is a copy, so a caller can
// pass a literal although Get takes a reference it may write to.
template <typename File>
void GetStep(Trace& trace, File& file, const std::string& what, unsigned short operation, signed char key,
             std::string value) {
  std::string record;
  const short status = file.Get(operation, key, value, record);
  trace.push_back(what + " -> " + std::to_string(status) + (status == 0 ? " " + record.substr(0, 31) : ""));
}

// Puts the whole state of the file into one trace entry: the Stat image byte by byte, then for
// keys 0 to 2 the ids met forward and backward with the status that ended the walk. Keys numbered
// 3 and up are not walked here; they can show only in the Stat image.
template <typename File>
void StateStep(Trace& trace, File& file, const std::string& what) {
  std::vector<unsigned char> stat;
  const short status = file.Stat(stat);
  std::string state = what + ": stat " + std::to_string(status) + " " + std::string(stat.begin(), stat.end());
  for (signed char key = 0; key < 3; ++key) {
    short end = 0;
    for (bool backwards : {false, true}) {
      state += " |";
      for (const std::string& record : file.Walk(key, &end, backwards)) state += " " + record.substr(0, 4);
      state += " end " + std::to_string(end);
    }
  }
  trace.push_back(state);
}

template <typename File>
Trace WritesAndGets(File& file) {
  Trace trace;
  Step<File>(trace, "open", file.Open());
  const char* texts[] = {"pear", "Apple", "apple", "fig", "APPLE", "kiwi"};
  // Ids go up by ten so that later seeks for 35 and 45 fall between records. Ids 10, 20 and 40
  // hold one text in three spellings, which are duplicates in the case-insensitive key 1, and the
  // amounts 0, 1, 2 come twice for key 2.
  for (std::uint32_t i = 0; i < 6; ++i)
    Step<File>(trace, "insert " + std::to_string(i), file.Insert(Record(i * 10, texts[i], i % 3), 1));
  Step<File>(trace, "insert a taken id", file.Insert(Record(20, "other")));
  // One byte less than the record length of 100, then one byte more.
  Step<File>(trace, "insert short", file.Insert(Record(70, "x").substr(0, 99)));
  Step<File>(trace, "insert long", file.Insert(Record(70, "x") + "!"));
  StateStep(trace, file, "after inserts");
  // Steps along key 0 from 30: next is 40, then back to 30 and 20. The Get Next after these names
  // key 1 while the position was set through key 0.
  GetStep(trace, file, "equal 30", BTRV_OP_GET_EQUAL, 0, Id(30));
  GetStep(trace, file, "next", BTRV_OP_GET_NEXT, 0, "");
  GetStep(trace, file, "previous", BTRV_OP_GET_PREVIOUS, 0, "");
  GetStep(trace, file, "previous", BTRV_OP_GET_PREVIOUS, 0, "");
  GetStep(trace, file, "next on another key", BTRV_OP_GET_NEXT, 1, "");
  GetStep(trace, file, "equal 35", BTRV_OP_GET_EQUAL, 0, Id(35));
  // With no id 35, greater gives 40. Below, less than 40 gives 30, less or equal 45 gives 40, and
  // nothing lies below 0.
  GetStep(trace, file, "greater 35", BTRV_OP_GET_GREATER, 0, Id(35));
  GetStep(trace, file, "greater or equal 40", BTRV_OP_GET_GREATER_OR_EQUAL, 0, Id(40));
  GetStep(trace, file, "less 40", BTRV_OP_GET_LESS, 0, Id(40));
  GetStep(trace, file, "less or equal 45", BTRV_OP_GET_LESS_OR_EQUAL, 0, Id(45));
  GetStep(trace, file, "less 0", BTRV_OP_GET_LESS, 0, Id(0));
  GetStep(trace, file, "last", BTRV_OP_GET_LAST, 0, "");
  GetStep(trace, file, "next at the end", BTRV_OP_GET_NEXT, 0, "");
  GetStep(trace, file, "next at the end again", BTRV_OP_GET_NEXT, 0, "");
  // The definition ends at key 2, so this asks for a key the file does not have.
  GetStep(trace, file, "first of key 3", BTRV_OP_GET_FIRST, 3, "");
  // The sought text is padded with blanks to the key's 20 bytes, as Record pads the stored one.
  GetStep(trace, file, "equal APPLE folded", BTRV_OP_GET_EQUAL, 1, "aPpLe" + std::string(15, ' '));
  GetStep(trace, file, "next duplicate", BTRV_OP_GET_NEXT, 1, "");
  GetStep(trace, file, "less or equal apple", BTRV_OP_GET_LESS_OR_EQUAL, 1, "apple" + std::string(15, ' '));
  // Updates: a modifiable key changes, the others may not; a unique key may not repeat.
  GetStep(trace, file, "equal 10", BTRV_OP_GET_EQUAL, 0, Id(10));
  Step<File>(trace, "update the amount", file.Update(Record(10, "Apple", 7), 2));
  Step<File>(trace, "update the text", file.Update(Record(10, "Banana", 7), 0));
  Step<File>(trace, "update to a taken id", file.Update(Record(40, "Apple", 7), 0));
  Step<File>(trace, "update to a free id", file.Update(Record(15, "Apple", 7), 0));
  // From the record now numbered 15 the next id is 20, and that record, not the updated one, is
  // what the following delete removes.
  GetStep(trace, file, "next after the update", BTRV_OP_GET_NEXT, 0, "");
  Step<File>(trace, "delete it", file.Delete());
  GetStep(trace, file, "next after the delete", BTRV_OP_GET_NEXT, 0, "");
  // The comma operator drops the status of the delete, which takes the record just read (30), and
  // traces only the update that then has no current record.
  Step<File>(trace, "update without a record", (file.Delete(), file.Update(Record(99, "x"), 0)));
  StateStep(trace, file, "after changes");
  return trace;
}

template <typename File>
Trace Transactions(File& file) {
  Trace trace;
  Step<File>(trace, "open", file.Open());
  for (std::uint32_t i = 0; i < 3; ++i) Step<File>(trace, "insert", file.Insert(Record(i, "base", i)));
  Step<File>(trace, "begin", file.Begin());
  Step<File>(trace, "begin again", file.Begin());
  Step<File>(trace, "insert", file.Insert(Record(10, "new", 1)));
  // PostgreSQL refuses further commands in a transaction after an error until it is rolled back,
  // at least to a savepoint. The insert that follows shows whether the duplicate stayed confined
  // to its own call.
  Step<File>(trace, "insert a duplicate", file.Insert(Record(1, "dup")));
  Step<File>(trace, "insert after it", file.Insert(Record(11, "newer", 2)));
  StateStep(trace, file, "inside");
  Step<File>(trace, "abort", file.Abort());
  StateStep(trace, file, "after abort");
  Step<File>(trace, "end without one", file.End());
  Step<File>(trace, "begin", file.Begin());
  Step<File>(trace, "insert", file.Insert(Record(20, "kept", 4)));
  GetStep(trace, file, "equal 2", BTRV_OP_GET_EQUAL, 0, Id(2));
  // The current record is id 2, and 20 was inserted in this same transaction, so the clash is with
  // a record not yet committed. The update after it relies on the position still being on id 2.
  Step<File>(trace, "update to a duplicate", file.Update(Record(20, "base", 2), 0));
  Step<File>(trace, "update after it", file.Update(Record(2, "base", 9), 0));
  GetStep(trace, file, "equal 0", BTRV_OP_GET_EQUAL, 0, Id(0));
  Step<File>(trace, "delete", file.Delete());
  Step<File>(trace, "create index inside",
             file.CreateIndex({{60, 4, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING}}, 128 + 5));
  Step<File>(trace, "end", file.End());
  StateStep(trace, file, "after end");
  return trace;
}

template <typename File>
Trace Keys(File& file) {
  Trace trace;
  Step<File>(trace, "open", file.Open());
  for (std::uint32_t i = 0; i < 5; ++i)
    Step<File>(trace, "insert", file.Insert(Record(i, i % 2 ? "odd" : "even", 5 - i)));
  // The first four bytes of the text are "even" or "odd " in all five records, so a unique key
  // over them cannot hold. Number 7 is asked for again below, which needs this failure to leave it
  // free.
  Step<File>(trace, "unique over duplicates", file.CreateIndex({{5, 4, 0, BTRV_TYPE_STRING}}, 128 + 7));
  Step<File>(trace, "number taken", file.CreateIndex({{5, 4, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING}}, 128 + 1));
  Step<File>(trace, "number 119", file.CreateIndex({{5, 4, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING}}, 128 + 119));
  // The segments add up to 260 bytes, over Btrieve's limit of 255 for a key, and the first alone
  // runs past the 100-byte record.
  Step<File>(trace, "too long",
             file.CreateIndex({{1, 200, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING},
                               {1, 60, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING}},
                              128 + 9));
  Step<File>(trace, "bad type", file.CreateIndex({{5, 4, BTRV_KEY_DUPLICATES, 77}}, 128 + 9));
  // Text descending, then id ascending: "odd" comes before "even", so the first two records of
  // this key are ids 1 and 3.
  Step<File>(trace, "key 7",
             file.CreateIndex({{5, 4, BTRV_KEY_DUPLICATES | BTRV_KEY_DESCENDING, BTRV_TYPE_STRING},
                               {1, 4, BTRV_KEY_DUPLICATES, BTRV_TYPE_INTEGER}},
                              128 + 7));
  // A number without the bias of 128 leaves the choice to the engine; with 0, 1, 2 and 7 in use
  // the lowest free one is 3.
  Step<File>(trace, "lowest free", file.CreateIndex({{30, 2, BTRV_KEY_DUPLICATES, BTRV_TYPE_INTEGER}}, 0));
  StateStep(trace, file, "with new keys");
  GetStep(trace, file, "first of key 7", BTRV_OP_GET_FIRST, 7, "");
  GetStep(trace, file, "next of key 7", BTRV_OP_GET_NEXT, 7, "");
  // Without the bias, Btrieve moves the higher keys down by one: 2, 3 and 7 become 1, 2 and 6.
  // That is why key 6 is read and dropped below. Dropping 6 leaves keys 0 to 2, which are the ones
  // StateStep walks.
  Step<File>(trace, "drop key 1 without the bias", file.DropIndex(1));
  Step<File>(trace, "drop key 9 with the bias", file.DropIndex(128 + 9));
  GetStep(trace, file, "first of key 6", BTRV_OP_GET_FIRST, 6, "");
  Step<File>(trace, "drop key 6 with the bias", file.DropIndex(128 + 6));
  StateStep(trace, file, "after drops");
  return trace;
}

template <typename File>
Trace Owners(File& file) {
  Trace trace;
  Step<File>(trace, "open", file.Open());
  Step<File>(trace, "insert", file.Insert(Record(1, "one")));
  // This mode lets a client without the owner name read but not write, which the open, insert and
  // read without an owner try out below.
  Step<File>(trace, "set owner", file.SetOwner("Secret1", BTRV_OWNER_READ_ONLY_ALLOWED));
  Step<File>(trace, "set it again", file.SetOwner("Other", BTRV_OWNER_REQUIRED));
  // Differs from the owner that was set only in the case of its first letter.
  Step<File>(trace, "open with a wrong owner", file.Open("secret1"));
  Step<File>(trace, "open without owner", file.Open());
  Step<File>(trace, "insert without owner", file.Insert(Record(2, "two")));
  GetStep(trace, file, "read without owner", BTRV_OP_GET_FIRST, 0, "");
  Step<File>(trace, "open with the owner", file.Open("Secret1"));
  Step<File>(trace, "insert with the owner", file.Insert(Record(3, "three")));
  StateStep(trace, file, "owned");
  return trace;
}

class BtrvServerFileTest : public ::testing::Test {
 protected:
  void SetUp() override { VORMAK_NEED_POSTGRES(cluster_); }

  // Runs `scenario` through BTRCALL on a fresh SQLite file and on a fresh linked file of the
  // same definition, and compares the traces.
  template <typename Scenario>
  void OnBoth(Scenario scenario) {
    ScratchFolder folder;
    const std::string path = folder.File("DATA.DAT");
    ASSERT_EQ(CreateDataFile(path, Definition()), 0);
    EngineFile sqlite(path);
    const Trace expected = scenario(sqlite);
    // Ends a transaction the scenario may have left open; as it belongs to the client, it would
    // otherwise carry over into the server's run. The status is ignored because there may be none
    // to end.
    sqlite.Abort();
    // Kept in the fixture so that a test can look at the server's table after the scenario has
    // run.
    link_ = LinkTo(*cluster_, UniqueTable("file"));
    const std::string linkPath = folder.File("LINKED.DAT");
    // The link file has to be in place before the create call, which then makes the table on the
    // server instead of a SQLite file at this path.
    WriteLinkFile(linkPath, link_);
    ASSERT_EQ(CreateDataFile(linkPath, Definition()), 0);
    EngineFile server(linkPath);
    const Trace got = scenario(server);
    server.Abort();
    // Must hold before the loop, which uses one index for both traces.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "step " << i;
  }

  PrivatePostgres* cluster_ = nullptr;
  BtrvLink link_;
};

TEST_F(BtrvServerFileTest, WritesAndGetsGiveWhatASqliteFileGives) {
  // The scenarios are templates and cannot be passed by name alone; the generic lambda picks the
  // instance when OnBoth calls it.
  OnBoth([](auto& file) { return WritesAndGets(file); });
}

TEST_F(BtrvServerFileTest, TransactionsGiveWhatASqliteFileGives) {
  OnBoth([](auto& file) { return Transactions(file); });
}

TEST_F(BtrvServerFileTest, KeysMadeAndDroppedGiveWhatASqliteFileGives) {
  OnBoth([](auto& file) { return Keys(file); });
}

TEST_F(BtrvServerFileTest, OwnersGiveWhatASqliteFileGivesAndOnlyASaltedHashIsStored) {
  OnBoth([](auto& file) { return Owners(file); });
  std::unique_ptr<BtrvServerSession> session;
  // Goes straight to the server, past BTRCALL, to read what is stored for the owner in the table
  // OnBoth used last.
  ASSERT_EQ(BtrvServerSession::Connect(link_, BtrvServerNames(link_.table).Channel(), session), 0);
  BtrvServerResult row;
  ASSERT_EQ(session->Run("SELECT owner_hash FROM " + BtrvServerNames(link_.table).File(), row), 0);
  ASSERT_EQ(row.Rows(), 1);
  const std::string hash = row.Text(0, 0);
  // The prefix of libsodium's password hash strings, which carry their salt within them; rfind
  // from position 0 tests that the text starts with it.
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  EXPECT_EQ(hash.find("Secret1"), std::string::npos);
}

}  // namespace
