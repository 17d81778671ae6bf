// The builds under way as vix shows them: `vix builds` while another process builds a key
// through the library (as text and as a JSON document; gone once the build ends or its builder
// is killed; found beside its lock file while the builder of a large file holds the dossier
// alone), and the engine's progress on the status line of `vix get` on a terminal.
//
// The builder is a child that runs `vix get` in its own process with the build held in its
// scanning phase through the system-call table (ScanHold), so that each test sees the build
// under way for as long as it needs, whatever the machine's load.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "tests/support/LockHolderNames.h"
#include "tests/support/ScopedSystemCall.h"
#include "tests/vix/VixTestSupport.h"
#include "tools/vix/BuildProgress.h"
#include "tools/vix/Commands.h"
#include "tools/vix/Text.h"

namespace {

using nlohmann::json;

// Holds the key build of this process in its scanning phase: a thread that has written nothing
// through the system-call table waits at its reads once it has made kReadsBeforeHold of them,
// until Release. The build's scanners are such threads (they only read); the thread that
// builds has committed the build's start, a write, before they begin, and goes on publishing
// the progress. A thread marked Exempt never waits.
class ScanHold {
 public:
  // Pages a scanner reads before it waits: a few thousand records of the tests' files, past
  // the engine's first count (every 1024 records), short of their end. The thread that builds
  // writes after 2 reads.
  static constexpr int kReadsBeforeHold = 64;

  ScanHold() : read_("pread", &Read), write_("pwrite", &Write) {}

  static void Exempt() { This().exempt = true; }
  static void Release() {
    std::lock_guard<std::mutex> lock(Mutex());
    Held() = false;
    Released().notify_all();
  }

 private:
  struct PerThread {
    bool exempt = false;
    bool wrote = false;
    int reads = 0;
  };
  static PerThread& This() {
    thread_local PerThread state;
    return state;
  }
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::condition_variable& Released() {
    static std::condition_variable released;
    return released;
  }
  static bool& Held() {
    static bool held = true;
    return held;
  }
  static ssize_t Read(int descriptor, void* buffer, size_t size, off_t offset) {
    PerThread& self = This();
    if (!self.exempt && !self.wrote && ++self.reads > kReadsBeforeHold) {
      std::unique_lock<std::mutex> lock(Mutex());
      Released().wait(lock, [] { return !Held(); });
    }
    return ScopedSystemCall::Standard<ssize_t(int, void*, size_t, off_t)>("pread")(descriptor, buffer, size, offset);
  }
  static ssize_t Write(int descriptor, const void* buffer, size_t size, off_t offset) {
    This().wrote = true;
    return ScopedSystemCall::Standard<ssize_t(int, const void*, size_t, off_t)>("pwrite")(descriptor, buffer, size,
                                                                                          offset);
  }

  ScopedSystemCall read_;
  ScopedSystemCall write_;
};

// Child role: vix get DIR TABLE INDEX (args 0 to 2) with its build held by ScanHold until the
// parent sends a line or closes the input, its progress published at once; standard error is
// the terminal named by args[3] when it is not empty. Exits with vix get's status.
int HeldGetRole(const std::vector<std::string>& args) {
  SetUpTerminal();
  ::setenv("VORMAK_BTRV_BUILD_PUBLISH_MS", "1", 1);
  if (!args.at(3).empty()) {
    const int terminal = ::open(args[3].c_str(), O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::dup2(terminal, STDERR_FILENO) < 0) return 3;
    ::close(terminal);
  }
  ScanHold hold;
  ScanHold::Exempt();
  std::thread release([] {
    ScanHold::Exempt();
    ReadFromParent();
    ScanHold::Release();
  });
  const int status = RunGet(Output(false), args[0], args[1], args[2], false);
  release.join();
  return status;
}
const bool kHeldGetRole = RegisterChildRole("held-get", &HeldGetRole);

constexpr unsigned kRecords = 20000;
// Key 4 is the lowest number the test dossier leaves free; two segments fill its room.
constexpr const char* kBuilt = "C,-D%%DM";

// Waits until the engine reports a build under way on `dataFile` with records counted, 60 s
// at most, reading it in this process: a vix run would open the dictionary, and an open
// dictionary refuses the folder to a builder that needs it alone. Held, the build then stays
// as the test sees it.
bool AwaitBuild(const std::string& dataFile) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  BuildProgress progress;
  while (!ReadBuildProgress(dataFile, progress) || progress.done == 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// `text` matched as it stands.
std::string RegexOf(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The fields of a build of kBuilt on `file` of `records` records, held in its scanning phase
// by a child of this process.
void ExpectHeldBuild(const json& build, const std::string& file, unsigned records, const std::string& before) {
  const LockHolderNames names = LockHolderNames::OfThisProcess();
  EXPECT_EQ(build["file"], file);
  EXPECT_EQ(build["key_number"], 4);
  EXPECT_EQ(build["phase"], "scanning");
  EXPECT_EQ(build["total"], records);
  ASSERT_TRUE(build["done"].is_number()) << build;
  EXPECT_GT(build["done"].get<unsigned>(), 0u);
  EXPECT_LT(build["done"].get<unsigned>(), records);
  EXPECT_EQ(build["machine"], names.machine);
  EXPECT_EQ(build["user"], names.user);
  const std::string started = build["started"];
  EXPECT_GE(started, before);
  EXPECT_LE(started, StampHoursFromNow(0));
}

const json kNoBuild = json::parse(R"({"builds": [], "folder_held_by": null})");

class VixBuilds : public ::testing::Test {
 protected:
  std::string DataFile() const { return folder.File("T.DAT"); }

  // Starts `builder` on kBuilt, waits until its build is held and gives `vix builds --json`.
  json ListHeldBuild(ChildProcess& builder) {
    before = StampHoursFromNow(-1.0 / 3600);  // to the second, as the build's start
    EXPECT_TRUE(builder.Start("held-get", {folder.Path(), "T", kBuilt, ""}));
    EXPECT_TRUE(AwaitBuild(DataFile()));
    const VixRun run = RunVix({"builds", folder.Path(), "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.Json();
  }

  ScratchFolder folder{"vix-builds"};
  std::string before;
};

TEST_F(VixBuilds, ListAnotherProcesssBuildWithItsKeyAndProgressUntilItEnds) {
  MakeTestDossier(folder.Path(), kRecords);
  const VixRun none = RunVix({"builds", folder.Path()});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "no key build under way on the dossier's data files\n");

  ChildProcess builder;
  const json document = ListHeldBuild(builder);
  ASSERT_EQ(document["builds"].size(), 1u) << document;
  const json& build = document["builds"][0];
  EXPECT_EQ(build["table"], "T");
  EXPECT_EQ(build["key"], kBuilt) << "the key's blocks named through the dictionary";
  ExpectHeldBuild(build, DataFile(), kRecords, before);
  EXPECT_TRUE(document["folder_held_by"].is_null());

  const VixRun text = RunVix({"builds", folder.Path()});
  EXPECT_EQ(text.status, 0) << text.err;
  // The scanners may still count the pages they read before they wait.
  const std::regex line("T +key 4 C,-D%%DM +scanning [1-9][0-9]* of 20000 records, by " +
                        RegexOf(build["machine"].get<std::string>() + ", user " + build["user"].get<std::string>()) +
                        ", since [-0-9T:]+Z  \\(" + RegexOf(DataFile()) + "\\)\n");
  EXPECT_TRUE(std::regex_match(text.out, line)) << text.out;

  builder.Send("go");
  EXPECT_NE(builder.ReadLine().find("key 4 C,-D%%DM, built in the background"), std::string::npos);
  EXPECT_EQ(builder.Wait(), 0);
  EXPECT_EQ(RunVix({"builds", folder.Path(), "--json"}).Json(), kNoBuild) << "a finished build is gone";
  EXPECT_EQ(RunVix({"keys", folder.Path(), "T", "--json"}).Json()["keys"].back()["text"], kBuilt);
}

// The library holds the folder of a dossier alone while it builds a key on a file of more than
// 50000 records, so no other process can open the dictionary meanwhile: the build is found
// beside its lock file, without the table's name or the key's text, and the holder named.
TEST_F(VixBuilds, ABuildThatHoldsTheDossierAloneIsFoundBesideItsLockFileUntilItsBuilderIsKilled) {
  constexpr unsigned kLarge = 50001;
  MakeTestDossier(folder.Path(), kLarge);
  ChildProcess builder;
  const json document = ListHeldBuild(builder);
  ASSERT_EQ(document["builds"].size(), 1u) << document;
  const json& build = document["builds"][0];
  EXPECT_TRUE(build["table"].is_null());
  EXPECT_TRUE(build["key"].is_null());
  ExpectHeldBuild(build, DataFile(), kLarge, before);
  ASSERT_EQ(document["folder_held_by"].size(), 1u) << document;
  EXPECT_EQ(document["folder_held_by"][0]["pid"], builder.Pid());
  EXPECT_NE(RunVix({"keys", folder.Path(), "T"}).err.find("held exclusively"), std::string::npos)
      << "the dictionary cannot be opened meanwhile";

  const VixRun text = RunVix({"builds", folder.Path()});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("held alone by process " + std::to_string(builder.Pid())), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("key 4"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("of 50001 records"), std::string::npos) << text.out;

  builder.Kill();
  builder.Wait();
  EXPECT_EQ(RunVix({"builds", folder.Path(), "--json"}).Json(), kNoBuild) << "a killed builder's build is gone";
}

// Everything `descriptor` gives until `done` holds of it or 60 s pass; SGR colour codes are
// left out.
std::string ReadTerminalUntil(int descriptor, const std::function<bool(const std::string&)>& done) {
  std::string text;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done(text) && std::chrono::steady_clock::now() < until) {
    pollfd ready{descriptor, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    text = std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), "");
  }
  return text;
}

TEST_F(VixBuilds, GetShowsTheEnginesProgressOnTheStatusLineOfATerminal) {
  MakeTestDossier(folder.Path(), kRecords);
  int controller = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  ChildProcess builder;
  ASSERT_TRUE(builder.Start("held-get", {folder.Path(), "T", kBuilt, ttyname(terminal)}));
  const std::regex scanning("\rbuilding C,-D%%DM on " + RegexOf(DataFile()) +
                            R"( \(20000 records\) [0-9]+\.[0-9] s: scanning ([1-9][0-9]*) of 20000 records\x1b\[K)");
  const std::string drawn = ReadTerminalUntil(controller, [&](const std::string& text) {
    return std::regex_search(text, scanning);
  });
  std::smatch found;
  ASSERT_TRUE(std::regex_search(drawn, found, scanning)) << drawn;
  EXPECT_LT(std::stoul(found[1]), kRecords);

  builder.Send("go");
  EXPECT_NE(builder.ReadLine().find("built in the background"), std::string::npos);
  EXPECT_EQ(builder.Wait(), 0);
  const std::string rest = drawn + ReadTerminalUntil(controller, [&](const std::string& text) {
                             return (drawn + text).ends_with("\r\x1b[K");
                           });
  EXPECT_TRUE(rest.ends_with("\r\x1b[K")) << "the line is wiped at the end:\n" << rest;
  ::close(controller);
  ::close(terminal);
}

}  // namespace
