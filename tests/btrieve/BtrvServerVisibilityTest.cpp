// What a call on a linked file sees and when: batches read ahead never hide a write of this
// process nor a commit of another client once announced; writers of one file follow one
// another so ids come in commit order; a lost server gives 95 and the next call works again.

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/btrieve/BtrvServerTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace {

std::string Record(std::uint32_t id, const std::string& text = "x") {
  std::string record(64, ' ');
  std::memcpy(record.data(), &id, 4);
  std::memcpy(record.data() + 4, text.data(), std::min<std::size_t>(text.size(), 8));
  return record;
}

std::uint32_t IdOf(const std::string& record) {
  std::uint32_t id = 0;
  std::memcpy(&id, record.data(), 4);
  return id;
}

const std::string kDefinition = FileDefinition(64, 4096,
                                               {{{1, 4, 0, BTRV_TYPE_UNSIGNED_BINARY}},
                                                {{5, 8, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING}}});

// Child role: opens the linked file (socket folder, table) and inserts the id of each line it
// reads, answering with the status.
int InsertOnDemandRole(const std::vector<std::string>& args) {
  BtrvLink link;
  link.server = {{"host", args.at(0)}, {"dbname", "postgres"}, {"user", "postgres"}};
  link.table = args.at(1);
  ServerFile file(link);
  if (file.Open() != 0) return 2;
  TellParent("open");
  for (std::string line = ReadFromParent(); !line.empty(); line = ReadFromParent())
    TellParent(std::to_string(file.Insert(Record(static_cast<std::uint32_t>(std::stoul(line))))));
  return 0;
}
const bool kInsertOnDemandRole = RegisterChildRole("btrv-server-insert", &InsertOnDemandRole);

class BtrvServerVisibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VORMAK_NEED_POSTGRES(cluster_);
    link_ = LinkTo(*cluster_, UniqueTable("seen"));
    ASSERT_EQ(CreateServerFile(link_, kDefinition), 0);
    file_ = std::make_unique<ServerFile>(link_);
    ASSERT_EQ(file_->Open(), 0);
  }

  // Get First, then Get Next once: the walk stands on `at` with a batch read ahead.
  void WalkTo(std::uint32_t at) {
    std::string key, record;
    ASSERT_EQ(file_->Get(BTRV_OP_GET_FIRST, 0, key, record), 0);
    while (IdOf(record) < at) ASSERT_EQ(file_->Get(BTRV_OP_GET_NEXT, 0, key, record), 0);
    ASSERT_EQ(IdOf(record), at);
    ASSERT_FALSE(file_->Cursor().readAhead.records.empty()) << "the step read ahead";
  }

  std::uint32_t Next() {
    std::string key, record;
    EXPECT_EQ(file_->Get(BTRV_OP_GET_NEXT, 0, key, record), 0);
    return IdOf(record);
  }

  PrivatePostgres* cluster_ = nullptr;
  BtrvLink link_;
  std::unique_ptr<ServerFile> file_;
};

TEST_F(BtrvServerVisibilityTest, StepsComeFromTheBatchUntilThisProcessWritesThenTheWriteIsSeen) {
  for (std::uint32_t id = 0; id < 400; id += 10) ASSERT_EQ(file_->Insert(Record(id)), 0);
  WalkTo(10);
  // Served from the batch: no round trip, the batch's next record.
  const std::size_t before = file_->Cursor().readAhead.next;
  EXPECT_EQ(Next(), 20u);
  EXPECT_EQ(file_->Cursor().readAhead.next, before + 1);
  // Another position block of this process inserts inside the batch's range.
  ServerFile other(link_);
  ASSERT_EQ(other.Open(), 0);
  ASSERT_EQ(other.Insert(Record(25)), 0);
  EXPECT_EQ(Next(), 25u);
  EXPECT_EQ(Next(), 30u);
  // A whole walk forward and back meets every record once, batches growing as it goes.
  EXPECT_EQ(file_->Walk(0).size(), 41u);
  EXPECT_EQ(file_->Walk(0, nullptr, true).size(), 41u);
}

TEST_F(BtrvServerVisibilityTest, ACommitOfAnotherProcessIsSeenOnceTheServerAnnouncedIt) {
  for (std::uint32_t id = 0; id < 400; id += 10) ASSERT_EQ(file_->Insert(Record(id)), 0);
  ChildProcess child;
  ASSERT_TRUE(child.Start("btrv-server-insert", {cluster_->SocketFolder(), link_.table}));
  ASSERT_EQ(child.ReadLine(), "open");
  WalkTo(10);
  const std::uint64_t fetchedIn = file_->Cursor().readAhead.view;
  child.Send("15");
  ASSERT_EQ(child.ReadLine(), "0");
  // Wait for the announcement on the connection the batch came from (the one idle in the pool).
  std::shared_ptr<BtrvServerConnection> connection;
  ASSERT_EQ(file_->Table().LeaseServer(connection), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool announced = false;
  while (!announced && std::chrono::steady_clock::now() < deadline) {
    {
      VMutex::Hold hold(connection->Mutex());
      ASSERT_TRUE(connection->StillConnected());
      announced = connection->View() != fetchedIn;
    }
    if (!announced) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  file_->Table().ReturnServer(std::move(connection));
  ASSERT_TRUE(announced);
  // 15 lies inside the batch fetched before it existed: only a fresh read finds it.
  EXPECT_EQ(Next(), 15u);
  EXPECT_EQ(Next(), 20u);
}

TEST_F(BtrvServerVisibilityTest, WritersOfAFileFollowOneAnotherAndDuplicatesComeInCommitOrder) {
  ServerFile writer(link_);
  ASSERT_EQ(writer.Open(), 0);
  ASSERT_EQ(file_->Begin(), 0);
  ASSERT_EQ(file_->Insert(Record(1, "same")), 0);
  short otherStatus = -1;
  std::thread other([&] { otherStatus = writer.Insert(Record(2, "same")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(file_->Insert(Record(3, "same")), 0);
  ASSERT_EQ(file_->End(), 0);
  other.join();
  EXPECT_EQ(otherStatus, 0);
  std::vector<std::uint32_t> order;
  for (const std::string& record : file_->Walk(1)) order.push_back(IdOf(record));
  // The other writer waited for the transaction, so its record follows both of the transaction's.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 3, 2}));
  EXPECT_EQ(file_->RecordCount(), 3u);
}

TEST_F(BtrvServerVisibilityTest, ALostServerGives95AndTheNextCallWorksAgain) {
  ASSERT_EQ(file_->Insert(Record(1)), 0);
  std::string key, record;
  ASSERT_TRUE(cluster_->Stop());
  EXPECT_EQ(file_->Get(BTRV_OP_GET_FIRST, 0, key, record), BTRV_STATUS_SERVER_LOST);
  EXPECT_EQ(file_->Insert(Record(2)), BTRV_STATUS_SERVER_LOST);
  ASSERT_TRUE(cluster_->Start());
  ASSERT_EQ(file_->Get(BTRV_OP_GET_FIRST, 0, key, record), 0);
  EXPECT_EQ(IdOf(record), 1u);

  // A transaction loses its changes with the connection, and says so at its end.
  ASSERT_EQ(file_->Begin(), 0);
  ASSERT_EQ(file_->Insert(Record(3)), 0);
  ASSERT_TRUE(cluster_->Stop());
  ASSERT_TRUE(cluster_->Start());
  EXPECT_EQ(file_->Insert(Record(4)), BTRV_STATUS_SERVER_LOST);
  EXPECT_EQ(file_->End(), BTRV_STATUS_SERVER_LOST);
  EXPECT_EQ(file_->RecordCount(), 1u);
  EXPECT_EQ(file_->Insert(Record(5)), 0);
  EXPECT_EQ(file_->RecordCount(), 2u);
}

// The server restarted between two calls of an application through BTRCALL: the call after the
// restart gives its own answer or 95, and the call after that, the same call again, gives its
// answer; the walk goes on from where it stood, an insert is made once.
TEST_F(BtrvServerVisibilityTest, AServerRestartedBetweenTwoCallsLosesNeitherThePositionNorAWrite) {
  ScratchFolder folder;
  const std::string path = folder.File("LINKED.DAT");
  WriteLinkFile(path, link_);
  OpenedFile file;
  ASSERT_EQ(file.Open(path), 0);
  for (std::uint32_t id = 1; id <= 100; ++id) ASSERT_EQ(file.Insert(Record(id)), 0);
  struct Case {
    const char* name;
    std::function<void()> before;
    // The call made after the restart: its status, and with 0, what it must have given.
    std::function<short()> call;
    std::function<void()> check;
  };
  std::string key, record;
  std::vector<unsigned char> stat;
  const Case cases[] = {
      {"Get Next in a walk read ahead",
       [&] {
         ASSERT_EQ(file.Get(BTRV_OP_GET_FIRST, 0, key, record), 0);
         for (int step = 0; step < 40; ++step) ASSERT_EQ(file.Get(BTRV_OP_GET_NEXT, 0, key, record), 0);
         ASSERT_EQ(IdOf(record), 41u);
       },
       [&] { return file.Get(BTRV_OP_GET_NEXT, 0, key, record); }, [&] { EXPECT_EQ(IdOf(record), 42u); }},
      {"Get Previous", [] {}, [&] { return file.Get(BTRV_OP_GET_PREVIOUS, 0, key, record); },
       [&] { EXPECT_EQ(IdOf(record), 41u); }},
      {"Insert", [] {}, [&] { return file.Insert(Record(101)); },
       [&] {
         EXPECT_EQ(file.RecordCount(), 101u);
         std::string wanted(4, '\0');
         const std::uint32_t id = 101;
         std::memcpy(wanted.data(), &id, 4);
         EXPECT_EQ(file.Get(BTRV_OP_GET_EQUAL, 0, wanted, record), 0);
       }},
      {"Stat", [] {}, [&] { return file.Stat(stat); }, [&] { EXPECT_EQ(GetU32(stat.data() + 6), 101u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    ASSERT_TRUE(cluster_->Stop());
    ASSERT_TRUE(cluster_->Start());
    const short first = c.call();
    EXPECT_TRUE(first == 0 || first == BTRV_STATUS_SERVER_LOST) << first;
    if (first != 0) {
      ASSERT_EQ(c.call(), 0);
    }
    c.check();
  }
}

TEST(BtrvPrivatePostgresTest, TheClusterListensOnlyOnASocketInAFolderOfItsOwn) {
  PrivatePostgres* cluster = nullptr;
  VORMAK_NEED_POSTGRES(cluster);
  struct stat info;
  ASSERT_EQ(stat(cluster->SocketFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::unique_ptr<BtrvServerSession> session;
  ASSERT_EQ(BtrvServerSession::Connect(LinkTo(*cluster, "t"), BtrvServerNames("t").Channel(), session), 0);
  BtrvServerResult result;
  ASSERT_EQ(session->Run("SELECT current_setting('listen_addresses'), current_setting('is_superuser')", result), 0);
  EXPECT_EQ(result.Text(0, 0), "");
  EXPECT_EQ(result.Text(0, 1), "on");
}

}  // namespace
