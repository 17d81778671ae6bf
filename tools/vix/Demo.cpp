// vix demo: the library at work for an application, on the sample dossier with a table of a
// million records: the answers Get gives at once (from the dictionary, from a key of the
// file), what vix explain foretells of a new index, that index built in the background and
// delivered by Notify under the build's status line (with the engine's progress), a second
// request joining it, the lock of the file held by another process (as vix locks shows it),
// and a drop. Each step says what was asked, what came back and how long it took.
//
//   vix demo [folder]     (default: a new folder under the system's temporary folder, removed
//                          at the end; a folder given is kept)
//   vix demo --hold-lock <data file>     (the other process of step e, started by the demo)

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "coordination/VIxDicoLock.h"
#include "foundation/Chaine.h"
#include "foundation/VTimeStamp.h"
#include "foundation/VTimeZone.h"
#include "indexing/VIxINotify.h"
#include "indexing/VIxIndexer.h"
#include "indexing/VIxManager.h"
#include "model/VIxError.h"
#include "model/VIxIndex.h"
#include "model/VIxIndexSet.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/utils/VIniFile.h"
#include "sources/VIxBtrvFile.h"
#include "tools/vix/Commands.h"
#include "tools/vix/LockHolder.h"
#include "tools/vix/SampleDossier.h"
#include "tools/vix/StatusLine.h"
#include "tools/vix/Text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Enough records for the build to last a moment the status line shows, few enough for the
// whole demonstration to take a few seconds.
constexpr unsigned kRecords = 1000000;
constexpr unsigned kOtherRecords = 1000;
// The engine publishes a build's progress every 250 ms by default: a build of a few hundred
// milliseconds would show its phases with hardly a count. The demonstration asks for more
// (unless the environment says otherwise), and says so.
constexpr const char* kPublicationVariable = "VORMAK_BTRV_BUILD_PUBLISH_MS";
constexpr const char* kPublicationMilliseconds = "25";
// How often the application's idle loop calls Notify.
constexpr auto kNotifyPeriod = std::chrono::milliseconds(10);

std::string Duration(Clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  char text[32];
  if (seconds < 1e-3) {
    std::snprintf(text, sizeof text, "%.1f \xC2\xB5s", seconds * 1e6);
  } else if (seconds < 1) {
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  }
  return text;
}

VIxIndex Request(const char* text) {
  VIxIndex index;
  index.Decode(text);
  return index;
}

std::string Describe(const VIxIndex& index) {
  return TerminalOf(index.Encode()) + ", key " + std::to_string(index.KeyNumber());
}

// Where the callbacks run at the moment: inside Get or inside Notify.
const char* g_Inside = "";
// The build's status line while it is drawn: a callback wipes it before it prints.
StatusLine* g_StatusLine = nullptr;

// A window of the application that asked for an index: prints each outcome as it arrives.
class Window : public VIxINotify {
 public:
  explicit Window(const char* name) : name_(name) {}

  void Ask(VIxIndexer& indexer, const VIxIndex& index) {
    asked_ = Clock::now();
    g_Inside = "Get";
    indexer.Get(index);
    g_Inside = "";
  }
  void OnDone(const VIxIndex& index) override {
    WipeStatusLine();
    std::printf("      %s: OnDone inside %s: %s, %s after its Get\n", name_, g_Inside, Describe(index).c_str(),
                Duration(Clock::now() - asked_).c_str());
    ++outcomes;
  }
  void OnError(const VIxError& error) override {
    WipeStatusLine();
    std::printf("      %s: OnError inside %s: code %d, status %d, %s after its Get\n", name_, g_Inside,
                static_cast<int>(error.Code()), error.BtrvErr(), Duration(Clock::now() - asked_).c_str());
    std::printf("      the user reads: %s\n", TerminalOf(error.Msg()).c_str());
    ++outcomes;
  }

  int outcomes = 0;

 private:
  static void WipeStatusLine() {
    if (g_StatusLine != nullptr) g_StatusLine->Clear();
  }

  const char* name_;
  Clock::time_point asked_;
};

// The sample dossier, open, with its table CLIENTS.
class DemoDossier {
 public:
  bool Open(const std::string& folder) {
    folder_ = folder;
    const auto start = Clock::now();
    std::string error;
    std::vector<SampleFile> made;
    if (!MakeFullSample(folder, {.records = kOtherRecords, .clients = kRecords, .cityKey = true}, made, error)) {
      std::fprintf(stderr, "cannot make the sample dossier: %s\n", error.c_str());
      return false;
    }
    std::printf(
        "Sample dossier %s (vix sample): CLIENTS of %u records, INVOICES, LINES and ARTICLES (in the "
        "folder above) of %u, each written in one transaction (%s)\n",
        folder.c_str(), kRecords, kOtherRecords, Duration(Clock::now() - start).c_str());
    Chaine openError;
    if (!handler_.Open(folder.c_str(), &openError)) {
      std::fprintf(stderr, "cannot open the dictionary: %s\n", TerminalOf(openError).c_str());
      return false;
    }
    // The dictionary's walks run under its lock.
    table_ = dynamic_cast<DRubricTable*>(handler_.m_Dico.FindRubric("CLIENTS"));
    return table_ != nullptr;
  }
  void Close() { handler_.Close(); }

  DDicoHandler& Handler() { return handler_; }
  DRubricTable* Table() const { return table_; }
  const std::string& Folder() const { return folder_; }
  std::string DataFile() const { return folder_ + "/CLIENTS.DAT"; }
  std::string StampFile() const { return folder_ + "/CLIENTS.ist"; }
  std::string LockFile() const { return folder_ + "/CLIENTS.ilk"; }

  // The keys of the data file, "number:text" each.
  std::string Keys() const {
    VIxIndexSet keys;
    VIxBtrvFile file(table_, "", "");
    if (!file.Read(keys)) return "(cannot be read: status " + std::to_string(file.GetLastError()) + ")";
    std::string text;
    for (unsigned int i = 0; i < keys.Count(); ++i) {
      text += (i == 0 ? "" : "  ") + std::to_string(keys.FromPos(i).KeyNumber()) + ":" +
              TerminalOf(keys.FromPos(i).Encode());
    }
    return text;
  }

  // The stamp file's line for `index`, "name=value", or "(none)".
  std::string StampLine(const VIxIndex& index) const {
    VIniFile file(StampFile().c_str());
    if (!file.Open(true, false)) return "(no stamp file)";
    const Chaine name = index.Encode();
    const VIniFile& read = file;
    const std::string line = read.Section("Stamp").HasLine(name)
                                 ? TerminalOf(name) + "=" + TerminalOf(read.Section("Stamp")[name])
                                 : std::string("(none)");
    file.Close();
    return line;
  }

 private:
  std::string folder_;
  DDicoHandler handler_;
  DRubricTable* table_ = nullptr;
};

bool Exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

// ---------------------------------------------------------------------------------------------
// The steps

void FromTheDictionary(DemoDossier& dossier) {
  std::printf("\n(a) Get CODE%%%%DM: the dictionary's key 0 on CODE (unique) is stronger\n");
  Window window("list window");
  VIxIndexer indexer(&window, dossier.Table(), "", "");
  window.Ask(indexer, Request("CODE%%DM"));
  window.Ask(indexer, Request("CODE%%DM"));
  std::printf("      (asked twice: the second answer shows the cost without the first call's warm-up)\n");
  std::printf("      lock file made: %s; background work: %s\n", Exists(dossier.LockFile()) ? "yes" : "no",
              VIxManager::Default().IsRunning() ? "yes" : "none");
}

void FromAKeyOfTheFile(DemoDossier& dossier) {
  const VIxIndex city = Request("CITY*%%DM");
  std::printf("\n(b) Get CITY*%%%%DM: key 2 of the file covers it (a custom key made by an earlier session)\n");
  std::printf("      stamp line before: %s   (last used 12 days ago)\n", dossier.StampLine(city).c_str());
  Window window("list window");
  VIxIndexer indexer(&window, dossier.Table(), "", "");
  window.Ask(indexer, city);
  std::printf("      stamp line after:  %s\n", dossier.StampLine(city).c_str());
  std::printf("      lock file left: %s; background work: %s\n", Exists(dossier.LockFile()) ? "yes" : "no",
              VIxManager::Default().IsRunning() ? "yes" : "none");
}

// What the engine published of a build, as the application's loop read it: each phase in
// the order it was seen, with the last count read in it.
class PhasesSeen {
 public:
  void Add(const BuildProgress& progress) {
    if (seen_.empty() || seen_.back().phase != progress.phase) seen_.push_back(progress);
    seen_.back() = progress;
  }
  std::string Text() const {
    std::string text;
    for (const BuildProgress& phase : seen_) text += (text.empty() ? "" : ", ") + ProgressText(phase);
    return text.empty() ? "none (the build ended between two readings)" : text;
  }

 private:
  std::vector<BuildProgress> seen_;
};

// The application's idle loop: Notify every few milliseconds until no work is left, with the
// build's status line on a terminal, the engine's progress read at each turn.
void NotifyUntilDone(DemoDossier& dossier, const VIxIndex& building) {
  VIxManager& manager = VIxManager::Default();
  int calls = 0;
  Clock::duration longest{};
  const auto begun = Clock::now();
  StatusLine line(STDERR_FILENO);
  g_StatusLine = &line;
  const unsigned long records = VIxBtrvFile(dossier.Table(), "", "").GetRecordCount();
  PhasesSeen phases;
  BuildProgress last;
  bool underWay = false;
  const BuildProgressSource lastRead = [&](const std::string&, BuildProgress& progress) {
    progress = last;
    return underWay;
  };
  for (bool running = true; running;) {
    underWay = ReadBuildProgress(dossier.DataFile(), last);
    if (underWay) phases.Add(last);
    if (line.IsDue()) {
      line.Show(BuildStatus(line, TerminalOf(building.Encode()), "CLIENTS.DAT", records,
                            std::chrono::duration<double>(Clock::now() - begun).count(), lastRead));
    }
    std::this_thread::sleep_for(kNotifyPeriod);
    const auto start = Clock::now();
    g_Inside = "Notify";
    manager.Notify();
    g_Inside = "";
    running = manager.IsRunning();
    longest = std::max(longest, Clock::now() - start);
    ++calls;
  }
  g_StatusLine = nullptr;
  line.Clear();
  std::printf(
      "      the application's loop called Notify and IsRunning %d times, every %lld ms; the longest "
      "pair took %s\n",
      calls, static_cast<long long>(kNotifyPeriod.count()), Duration(longest).c_str());
  std::printf("      the engine's progress, read at each turn of the loop (the status line shows it): %s\n",
              phases.Text().c_str());
}

void InTheBackground(DemoDossier& dossier) {
  const VIxIndex wanted = Request("BALANCE,-JOINED%%DM");
  const VIxIndex joining = Request("BALANCE%%DM");
  std::printf("\n(c) What would Get do with BALANCE,-JOINED%%%%DM? vix explain tells, changing nothing:\n");
  std::printf("      $ vix explain %s CLIENTS 'BALANCE,-JOINED%%%%DM'\n", dossier.Folder().c_str());
  std::fflush(stdout);
  RunExplain(Output(false, "      "), dossier.Folder(), "CLIENTS", "BALANCE,-JOINED%%DM");
  std::printf(
      "    Get BALANCE,-JOINED%%%%DM: no key covers it, so it is built in the background (the engine publishes "
      "its progress every %s ms here: %s)\n",
      std::getenv(kPublicationVariable), kPublicationVariable);
  Window list("list window");
  VIxIndexer listIndexer(&list, dossier.Table(), "", "");
  auto start = Clock::now();
  list.Ask(listIndexer, wanted);
  std::printf("      Get returned after %s without an answer; IsRunning: %s\n",
              Duration(Clock::now() - start).c_str(), VIxManager::Default().IsRunning() ? "yes" : "no");

  std::printf("(d) Another window asks BALANCE%%%%DM, which the index under way covers: it joins that work\n");
  Window report("report window");
  VIxIndexer reportIndexer(&report, dossier.Table(), "", "");
  start = Clock::now();
  report.Ask(reportIndexer, joining);
  std::printf("      Get returned after %s without an answer\n", Duration(Clock::now() - start).c_str());
  NotifyUntilDone(dossier, wanted);
  std::printf("      keys of the file: %s   (one key built for both windows)\n", dossier.Keys().c_str());
  std::printf("      stamp line: %s\n", dossier.StampLine(wanted).c_str());
}

void LockedByAnotherProcess(DemoDossier& dossier) {
  std::printf("\n(e) Another process holds the file's index lock\n");
  LockHolder holder;
  if (!holder.Start(dossier.DataFile())) {
    std::printf("      the other process could not take the lock\n");
    return;
  }
  std::printf("      process %d (vix demo %s CLIENTS.DAT, started afresh) holds it; vix locks shows it:\n",
              static_cast<int>(holder.Pid()), LockHolder::kSwitch);
  std::printf("      $ vix locks %s\n", dossier.Folder().c_str());
  std::fflush(stdout);
  RunLocks(Output(false, "      "), dossier.Folder());
  std::printf("      Get JOINED%%%%DM\n");
  Window window("list window");
  VIxIndexer indexer(&window, dossier.Table(), "", "");
  window.Ask(indexer, Request("JOINED%%DM"));
  const auto start = Clock::now();
  VIxLock::LockInfos infos;
  const bool held = VIxDicoLock(&dossier.Handler()).GetLockInfos(dossier.Table(), infos);
  std::printf("      VIxDicoLock::GetLockInfos (%s): %s machine %s, user %s\n",
              Duration(Clock::now() - start).c_str(), held ? "held by" : "free;", TerminalOf(infos.machine).c_str(),
              TerminalOf(infos.user).c_str());
  holder.Release();
  std::printf("      the other process has let go: lock file left: %s\n", Exists(dossier.LockFile()) ? "yes" : "no");
}

void ShowDrop(VIxIndexer& indexer, const char* text) {
  const auto start = Clock::now();
  const VIxError error = indexer.Drop(Request(text));
  std::printf("      Drop %s: code %d, status %d (%s)%s%s\n", text, static_cast<int>(error.Code()), error.BtrvErr(),
              Duration(Clock::now() - start).c_str(), error.Code() == VIxError::eNoError ? "" : ": ",
              TerminalOf(error.Msg()).c_str());
}

void Drops(DemoDossier& dossier) {
  std::printf(
      "\n(f) Drop the index built in (c), then try to drop key 0 (CODE, unique: \"CODE%%%%\"), which the "
      "dictionary defines\n");
  Window window("list window");
  VIxIndexer indexer(&window, dossier.Table(), "", "");
  ShowDrop(indexer, "BALANCE,-JOINED%%DM");
  std::printf("      keys of the file: %s\n", dossier.Keys().c_str());
  std::printf("      stamp line: %s\n", dossier.StampLine(Request("BALANCE,-JOINED%%DM")).c_str());
  ShowDrop(indexer, "CODE%%");
}

}  // namespace

int RunLockHolder(const std::string& dataFile) { return LockHolder::Run(dataFile.c_str()); }

int RunDemo(const std::string& dir) {
  std::string folder = dir;
  const bool keep = !dir.empty();
  if (keep) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    folder = std::filesystem::absolute(folder, ignored).lexically_normal().string();
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "vix-demo-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      return kFailure;
    }
    // The sample's shared catalogue goes in the folder above the dossier: both are removed.
    folder = pattern + "/dossier";
    std::filesystem::create_directory(folder);
  }
  ::setenv(kPublicationVariable, kPublicationMilliseconds, 0);
  const auto start = Clock::now();
  DemoDossier dossier;
  const bool opened = dossier.Open(folder);
  if (opened) {
    std::printf("Keys of the file: %s\n", dossier.Keys().c_str());
    FromTheDictionary(dossier);
    FromAKeyOfTheFile(dossier);
    InTheBackground(dossier);
    LockedByAnotherProcess(dossier);
    Drops(dossier);
    std::printf("\nDone in %s; background work left: %s; lock file left: %s\n",
                Duration(Clock::now() - start).c_str(), VIxManager::Default().IsRunning() ? "yes" : "none",
                Exists(dossier.LockFile()) ? "yes" : "no");
    if (keep) {
      std::printf("The dossier stays in %s: try vix keys, stamps, explain, scan on it (README.md)\n",
                  folder.c_str());
    } else {
      std::printf("vix sample DIR makes such a dossier to try the other commands on (README.md)\n");
    }
  }
  dossier.Close();
  if (!keep) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder).parent_path(), ignored);
  }
  return opened ? kSuccess : kFailure;
}
