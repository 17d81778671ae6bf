// Create over what a folder already holds: damaged files, files of other modes, the leftovers
// of a Create that was killed, paths that do not fit the key buffer.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "tests/btrieve/BtrvTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace {

const SegmentDef kIdKey{1, 4, 0, BTRV_TYPE_INTEGER};

std::string Record(std::uint32_t id) {
  std::string record(100, 'r');
  std::memcpy(record.data(), &id, 4);
  return record;
}

unsigned ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".creating-") != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Child role: opens the data file, says "open", and keeps it open until its input ends.
int HoldOpenRole(const std::vector<std::string>& args) {
  OpenedFile file;
  if (file.Open(args.at(0)) != 0) return 2;
  TellParent("open");
  ReadFromParent();
  return 0;
}
const bool kHoldOpenRole = RegisterChildRole("btrv-hold-open", &HoldOpenRole);

// Child role: opens the data file and, at each "walk", answers with the status that ended a
// walk through key 0 and the ids of the records it met, in that order.
int WalkOnDemandRole(const std::vector<std::string>& args) {
  OpenedFile file;
  if (file.Open(args.at(0)) != 0) return 2;
  while (ReadFromParent() == "walk") {
    short status = 0;
    std::string answer;
    for (const std::string& record : file.Walk(0, &status)) {
      std::uint32_t id = 0;
      std::memcpy(&id, record.data(), 4);
      answer += " " + std::to_string(id);
    }
    TellParent(std::to_string(status) + answer);
  }
  return 0;
}
const bool kWalkOnDemandRole = RegisterChildRole("btrv-walk-on-demand", &WalkOnDemandRole);

// Child role: makes the data file anew (under a temporary name first) again and again until it
// is killed.
int CreateLoopRole(const std::vector<std::string>& args) {
  const std::string& path = args.at(0);
  TellParent("creating");
  for (;;) {
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
    if (CreateDataFile(path, FileDefinition(100, 4096, std::vector<std::vector<SegmentDef>>(20, {kIdKey}))) != 0)
      return 2;
  }
}
const bool kCreateLoopRole = RegisterChildRole("btrv-create-loop", &CreateLoopRole);

class BtrvCreateTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = folder_.File("CLIENTS.DAT"); }

  // A data file of a few hundred records, its log folded into the file.
  void MakeFullFile() {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path_ + suffix);
    ASSERT_EQ(CreateDataFile(path_, FileDefinition(100, 4096, {{kIdKey}})), 0);
    OpenedFile file;
    ASSERT_EQ(file.Open(path_), 0);
    for (std::uint32_t id = 0; id < 400; ++id) ASSERT_EQ(file.Insert(Record(id)), 0);
  }

  void ExpectFreshFile() {
    OpenedFile file;
    ASSERT_EQ(file.Open(path_), 0);
    std::vector<unsigned char> stat;
    ASSERT_EQ(file.Stat(stat), 0);
    EXPECT_EQ(GetU16(&stat[0]), 50u);
    EXPECT_EQ(GetU32(&stat[6]), 0u);
  }

  ScratchFolder folder_;
  std::string path_;
};

TEST_F(BtrvCreateTest, ADamagedFileIsReplacedWhenNobodyHasItOpen) {
  const struct {
    const char* what;
    double keptFraction;    // truncation: the share of the file kept
    std::size_t garbageAt;  // else: a page of garbage at that offset
  } cases[] = {
      {"cut to 100 bytes", 0, 0}, {"cut in the middle", 0.5, 0},    {"cut by one page", -1, 0},
      {"garbage header", 1, 0},   {"garbage second page", 1, 4096}, {"garbage last page", 1, ~std::size_t{0}},
  };
  std::mt19937 random(11);
  for (const auto& c : cases) {
    MakeFullFile();
    const std::size_t size = std::filesystem::file_size(path_);
    ASSERT_GT(size, 5u * 4096) << c.what;
    if (c.keptFraction < 1) {
      const std::size_t kept = c.keptFraction > 0   ? static_cast<std::size_t>(size * c.keptFraction)
                               : c.keptFraction < 0 ? size - 4096
                                                    : 100;
      std::filesystem::resize_file(path_, kept);
    } else {
      std::string garbage(4096, '\0');
      for (char& byte : garbage) byte = static_cast<char>(random());
      std::fstream out(path_, std::ios::in | std::ios::out | std::ios::binary);
      out.seekp(static_cast<std::streamoff>(c.garbageAt == ~std::size_t{0} ? size - 4096 : c.garbageAt));
      out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    EXPECT_EQ(CreateDataFile(path_, FileDefinition(50, 1024, {{kIdKey}})), 0) << c.what;
    ExpectFreshFile();
  }
}

TEST_F(BtrvCreateTest, AFileThatIsNotOursButOpenElsewhereIsLeftAlone) {
  MakeFullFile();
  ChildProcess holder;
  ASSERT_TRUE(holder.Start("btrv-hold-open", {path_}));
  ASSERT_EQ(holder.ReadLine(), "open");
  {
    std::fstream out(path_, std::ios::in | std::ios::out | std::ios::binary);
    out.write("garbage, garbage, garbage", 25);
  }
  const std::string damaged = ReadWholeFile(path_);
  EXPECT_EQ(CreateDataFile(path_, FileDefinition(50, 1024, {{kIdKey}})), BTRV_STATUS_FILE_LOCKED);
  EXPECT_TRUE(ReadWholeFile(path_) == damaged) << "the damaged file was replaced under its holder";
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(CreateDataFile(path_, FileDefinition(50, 1024, {{kIdKey}})), 0);
  ExpectFreshFile();
}

TEST_F(BtrvCreateTest, AnOpenElsewhereReadsThroughTheKeysOfTheNewContent) {
  ASSERT_EQ(CreateDataFile(path_, FileDefinition(100, 4096, {{kIdKey}})), 0);
  {
    OpenedFile file;
    ASSERT_EQ(file.Open(path_), 0);
    for (std::uint32_t id = 0; id < 3; ++id) ASSERT_EQ(file.Insert(Record(id)), 0);
  }
  ChildProcess reader;
  ASSERT_TRUE(reader.Start("btrv-walk-on-demand", {path_}));
  reader.Send("walk");
  ASSERT_EQ(reader.ReadLine(), "9 0 1 2");
  // As many keys as before, so a key generation counted afresh would equal the old one.
  ASSERT_EQ(CreateDataFile(path_, FileDefinition(100, 4096, {{{5, 8, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING}}})), 0);
  OpenedFile file;
  ASSERT_EQ(file.Open(path_), 0);
  ASSERT_EQ(file.Insert(Record(8)), 0);
  ASSERT_EQ(file.Insert(Record(7)), 0);
  reader.Send("walk");
  EXPECT_EQ(reader.ReadLine(), "9 8 7") << "the reader walked by the key of the old content";
}

TEST_F(BtrvCreateTest, FilesGetTheModeOfTheUmaskAndReplacementKeepsTheOldMode) {
  const mode_t previous = umask(002);
  ASSERT_EQ(CreateDataFile(path_, FileDefinition(100, 4096, {{kIdKey}})), 0);
  OpenedFile file;
  ASSERT_EQ(file.Open(path_), 0);
  ASSERT_EQ(file.Insert(Record(1)), 0);
  EXPECT_EQ(ModeOf(path_), 0664u);
  EXPECT_EQ(ModeOf(path_ + "-wal"), 0664u);
  EXPECT_EQ(ModeOf(path_ + "-shm"), 0664u);
  file.Close();
  umask(previous);

  // One of our files, replaced in place, and a file of someone else's, replaced whole.
  chmod(path_.c_str(), 0600);
  ASSERT_EQ(CreateDataFile(path_, FileDefinition(50, 1024, {{kIdKey}})), 0);
  EXPECT_EQ(ModeOf(path_), 0600u);
  const std::string text = folder_.File("NOTES.DAT");
  WriteWholeFile(text, "some text of someone else");
  chmod(text.c_str(), 0640);
  ASSERT_EQ(CreateDataFile(text, FileDefinition(50, 1024, {{kIdKey}})), 0);
  EXPECT_EQ(ModeOf(text), 0640u);
}

TEST_F(BtrvCreateTest, LeftoversOfKilledCreatesGoWhileALiveCreatorKeepsItsFile) {
  // A creator stopped while it builds a file under its temporary name.
  const std::string busy = folder_.File("BUSY.DAT");
  ChildProcess creator;
  ASSERT_TRUE(creator.Start("btrv-create-loop", {busy}));
  ASSERT_EQ(creator.ReadLine(), "creating");
  // Caught with content in its temporary file, the creator is past taking its lock on it.
  auto building = [&](const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      std::error_code error;
      if (name.find("-journal") == std::string::npos && std::filesystem::file_size(folder_.File(name), error) > 0)
        return true;
    }
    return false;
  };
  std::vector<std::string> live;
  bool caught = false;
  for (int attempt = 0; attempt < 2000 && !caught; ++attempt) {
    kill(creator.Pid(), SIGSTOP);
    int stopped = 0;
    ASSERT_EQ(waitpid(creator.Pid(), &stopped, WUNTRACED), creator.Pid());  // stopped, not just signalled
    ASSERT_TRUE(WIFSTOPPED(stopped));
    live = Leftovers(folder_.Path());
    caught = building(live);
    if (!caught) {
      kill(creator.Pid(), SIGCONT);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }
  ASSERT_TRUE(caught) << "the creator was never caught inside a Create";
  // The leftovers of creators that are gone: a file with its journal, and a lone log.
  for (const char* name : {"CLIENTS.DAT.creating-999999-0", "CLIENTS.DAT.creating-999999-0-journal",
                           "STOCK.DAT.creating-999998-4-wal"}) {
    WriteWholeFile(folder_.File(name), "left over");
  }
  ASSERT_EQ(CreateDataFile(path_, FileDefinition(100, 4096, {{kIdKey}})), 0);
  EXPECT_EQ(Leftovers(folder_.Path()), live) << "only the live creator's files remain";
  creator.Kill();
  creator.Wait();
  ASSERT_EQ(CreateDataFile(path_, FileDefinition(100, 4096, {{kIdKey}})), 0);
  EXPECT_TRUE(Leftovers(folder_.Path()).empty());

  // Open removes them too, in a folder this process has not opened a file in yet.
  ScratchFolder other;
  std::filesystem::copy_file(path_, other.File("COPY.DAT"));
  WriteWholeFile(other.File("COPY.DAT.creating-999997-1"), "left over");
  OpenedFile file;
  ASSERT_EQ(file.Open(other.File("COPY.DAT")), 0);
  EXPECT_TRUE(Leftovers(other.Path()).empty());
}

TEST_F(BtrvCreateTest, APathThatDoesNotFitTheKeyBufferIsRefusedNotCut) {
  // The key buffer holds 255 bytes: a path needs its terminating zero inside them.
  const std::string base = folder_.File("");
  const std::string longest = base + std::string(254 - base.size(), 'L');
  const std::string tooLong = longest + "X";
  ASSERT_EQ(longest.size(), 254u);
  EXPECT_EQ(CreateDataFile(longest, FileDefinition(100, 4096, {{kIdKey}})), 0);
  OpenedFile file;
  EXPECT_EQ(file.Open(longest), 0);
  file.Close();
  // Cut to the key buffer, a longer path would name the file above.
  for (const std::string& path : {tooLong, tooLong + "YYYY"}) {
    EXPECT_EQ(file.Open(path), BTRV_STATUS_INVALID_FILE_NAME) << path.size();
    EXPECT_EQ(CreateDataFile(path, FileDefinition(50, 1024, {{kIdKey}})), BTRV_STATUS_INVALID_FILE_NAME)
        << path.size();
  }
  std::vector<unsigned char> stat;
  ASSERT_EQ(file.Open(longest), 0);
  ASSERT_EQ(file.Stat(stat), 0);
  EXPECT_EQ(GetU16(&stat[0]), 100u) << "a Create through a longer path replaced the file";
}

}  // namespace
