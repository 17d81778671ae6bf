// The library at work for an application, on a sample dossier of a few hundred thousand
// records: the answers Get gives at once (from the dictionary, from a key of the file), a new
// index built in the background and delivered by Notify, a second request joining it, the
// lock of the file held by another process, and a drop. Each step says what was asked, what
// came back and how long it took.
//
//   vormak-demo [folder]     (default: a new folder under the system's temporary folder,
//                             removed at the end; a folder given is kept)
//   vormak-demo --hold-lock <data file>     (the other process of step e, started by the demo)

#include <sys/stat.h>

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
#include "platform/win32/Win32CodePage.h"
#include "sources/VIxBtrvFile.h"
#include "tools/demo/LockHolder.h"
#include "tools/demo/SampleDossier.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kRecords = 300000;
// How often the application's idle loop calls Notify.
constexpr auto kNotifyPeriod = std::chrono::milliseconds(10);

// Windows-1252 bytes as UTF-8, for the terminal, through UTF-16.
std::string ToUtf8(const Chaine& text) {
  // One unit more than the text for the closing zero, which the length of -1 makes the conversion
  // include.
  std::vector<WCHAR> wide(text.Length() + 1);
  const int units = MultiByteToWideChar(CP_ACP, 0, static_cast<const char*>(text), -1, wide.data(),
                                        static_cast<int>(wide.size()));
  // Three bytes per UTF-16 unit are enough: a lone unit needs at most three, and a surrogate pair
  // needs four for its two units.
  std::string out(static_cast<std::size_t>(units) * 3, '\0');
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, out.data(), static_cast<int>(out.size()),
                                         nullptr, nullptr);
  // The length counts the closing zero, which the string must not hold. "Léa" gives 4 units, room
  // for 12 bytes, 5 bytes written and 4 kept. A failed conversion gives an empty string.
  out.resize(length > 0 ? static_cast<std::size_t>(length) - 1 : 0);
  return out;
}

// Picks the unit by size: 0.00042 s reads "420.0 µs", 0.25 s "250.0 ms" and 2.5 s "2.50 s". The
// micro sign is written as its two UTF-8 bytes because the output goes to the terminal as it is.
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

// The text is no printf format, so both percent signs in "CODE%%DM" reach Decode. The messages
// printed by the steps need four to show two. Decode's result is not looked at, so callers must
// pass well-formed texts.
VIxIndex Request(const char* text) {
  VIxIndex index;
  index.Decode(text);
  return index;
}

std::string Describe(const VIxIndex& index) {
  return ToUtf8(index.Encode()) + ", key " + std::to_string(index.KeyNumber());
}

// Where the callbacks run at the moment: inside Get or inside Notify.
const char* g_Inside = "";

// A window of the application that asked for an index: prints each outcome as it arrives.
class Window : public VIxINotify {
 public:
  // The pointer is kept as given, so the name must outlive the window; the steps pass string
  // literals.
  explicit Window(const char* name) : name_(name) {}

  void Ask(VIxIndexer& indexer, const VIxIndex& index) {
    // Set before Get, because an answer known at once calls OnDone before Get returns, and OnDone
    // measures from this time. A second Ask restarts the measure.
    asked_ = Clock::now();
    g_Inside = "Get";
    indexer.Get(index);
    g_Inside = "";
  }
  // Runs inside Get when a key already serves the request, otherwise inside a later Notify;
  // g_Inside, set around both calls, tells which.
  void OnDone(const VIxIndex& index) override {
    std::printf("      %s: OnDone inside %s: %s, %s after its Get\n", name_, g_Inside, Describe(index).c_str(),
                Duration(Clock::now() - asked_).c_str());
    ++outcomes;
  }
  void OnError(const VIxError& error) override {
    std::printf("      %s: OnError inside %s: code %d, status %d, %s after its Get\n", name_, g_Inside,
                static_cast<int>(error.Code()), error.BtrvErr(), Duration(Clock::now() - asked_).c_str());
    std::printf("      the user reads: %s\n", ToUtf8(error.Msg()).c_str());
    ++outcomes;
  }

  int outcomes = 0;

 private:
  const char* name_;
  Clock::time_point asked_;
};

// The sample dossier, open, with its table CLIENTS.
class Dossier {
 public:
  // Makes the files first and then opens the dictionary just written. Any failure is reported on
  // stderr and returns false; main calls Close in that case too.
  bool Open(const std::string& folder) {
    folder_ = folder;
    const auto start = Clock::now();
    std::string error;
    if (!MakeSampleDossier(folder, {{"CLIENTS", "CLIENTS.DAT", kRecords, true}}, error)) {
      std::fprintf(stderr, "cannot make the sample dossier: %s\n", error.c_str());
      return false;
    }
    std::printf("Sample dossier %s: table CLIENTS, %u records written in one transaction (%s)\n", folder.c_str(),
                kRecords, Duration(Clock::now() - start).c_str());
    Chaine openError;
    if (!handler_.Open(folder.c_str(), &openError)) {
      std::fprintf(stderr, "cannot open the dictionary: %s\n", ToUtf8(openError).c_str());
      return false;
    }
    // The dictionary's walks run under its lock.
    handler_.Lock(1);
    // The pointer refers to an object of the handler's dictionary and is not deleted here. The
    // cast gives null if the entry is missing or of another type, and Open then fails.
    table_ = dynamic_cast<DRubricTable*>(handler_.m_Dico.EnumRubrics(1));
    handler_.UnLock(1);
    return table_ != nullptr;
  }
  void Close() { handler_.Close(); }

  DDicoHandler& Handler() { return handler_; }
  DRubricTable* Table() const { return table_; }
  std::string DataFile() const { return folder_ + "/CLIENTS.DAT"; }
  std::string StampFile() const { return folder_ + "/CLIENTS.ist"; }
  std::string LockFile() const { return folder_ + "/CLIENTS.ilk"; }

  // The keys of the data file, "number:text" each.
  std::string Keys() const {
    // Reads the keys from the data file itself at each call, so a key built or dropped since the
    // last call shows up, as does the CITY key that the dictionary does not list.
    VIxIndexSet keys;
    VIxBtrvFile file(table_, "", "");
    if (!file.Read(keys)) return "(cannot be read: status " + std::to_string(file.GetLastError()) + ")";
    std::string text;
    for (unsigned int i = 0; i < keys.Count(); ++i) {
      text += (i == 0 ? "" : "  ") + std::to_string(keys.FromPos(i).KeyNumber()) + ":" +
              ToUtf8(keys.FromPos(i).Encode());
    }
    return text;
  }

  // The stamp file's line for `index`, "name=value", or "(none)".
  std::string StampLine(const VIxIndex& index) const {
    VIniFile file(StampFile().c_str());
    if (!file.Open(true, false)) return "(no stamp file)";
    const Chaine name = index.Encode();
    // Reading through a const reference restricts the lookup to const members, and HasLine comes
    // before the value is fetched, so that an absent stamp reads "(none)".
    const VIniFile& read = file;
    const std::string line = read.Section("Stamp").HasLine(name)
                                 ? ToUtf8(name) + "=" + ToUtf8(read.Section("Stamp")[name])
                                 : std::string("(none)");
    file.Close();
    return line;
  }

  // What an earlier session of the application left: `index` last used `days` days ago.
  bool StampAsUsed(const VIxIndex& index, int days) const {
    VTimeStamp when;
    when.Set(VTimeStamp::eNow);
    // A negative count goes back in time: 12 days ago is AddCount(-12).
    when.AddCount(-days, VTimeStamp::eDay);
    VIniFile file(StampFile().c_str());
    if (!file.Open(false, false)) return false;
    file.Section("Stamp").NamedLine(index.Encode()) = when.FormatIso8601(VTimeZone(VTimeZone::kUtcId));
    return file.Close();
  }

 private:
  std::string folder_;
  DDicoHandler handler_;
  DRubricTable* table_ = nullptr;
};

// False for any failure of stat, not just for a missing file.
bool Exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

// ---------------------------------------------------------------------------------------------
// The steps

void FromTheDictionary(Dossier& dossier) {
  std::printf("\n(a) Get CODE%%%%DM: the dictionary's key 0 on CODE (unique) is stronger\n");
  // The window is declared before the indexer that holds its address, so it is destroyed after it.
  // The later steps keep the same order.
  Window window("list window");
  VIxIndexer indexer(&window, dossier.Table(), "", "");
  window.Ask(indexer, Request("CODE%%DM"));
  window.Ask(indexer, Request("CODE%%DM"));
  std::printf("      (asked twice: the second answer shows the cost without the first call's warm-up)\n");
  std::printf("      lock file made: %s; background work: %s\n", Exists(dossier.LockFile()) ? "yes" : "no",
              VIxManager::Default().IsRunning() ? "yes" : "none");
}

void FromAKeyOfTheFile(Dossier& dossier) {
  const VIxIndex city = Request("CITY*%%DM");
  std::printf("\n(b) Get CITY*%%%%DM: key 2 of the file covers it (a custom key made by an earlier session)\n");
  // The old stamp is written before the request, so that the lines printed before and after Get
  // can be compared.
  dossier.StampAsUsed(city, 12);
  std::printf("      stamp line before: %s   (last used 12 days ago)\n", dossier.StampLine(city).c_str());
  Window window("list window");
  VIxIndexer indexer(&window, dossier.Table(), "", "");
  window.Ask(indexer, city);
  std::printf("      stamp line after:  %s\n", dossier.StampLine(city).c_str());
  std::printf("      lock file left: %s; background work: %s\n", Exists(dossier.LockFile()) ? "yes" : "no",
              VIxManager::Default().IsRunning() ? "yes" : "none");
}

// The application's idle loop: Notify every few milliseconds until no work is left.
void NotifyUntilDone() {
  VIxManager& manager = VIxManager::Default();
  int calls = 0;
  Clock::duration longest{};
  // The body runs at least once, and IsRunning is asked after Notify, so the outcome of the last
  // piece of work is delivered before the loop ends.
  for (bool running = true; running;) {
    std::this_thread::sleep_for(kNotifyPeriod);
    const auto start = Clock::now();
    g_Inside = "Notify";
    manager.Notify();
    g_Inside = "";
    running = manager.IsRunning();
    // The sleep is left out: this is the time the application's own thread is kept busy, including
    // the printing done by the callbacks.
    longest = std::max(longest, Clock::now() - start);
    ++calls;
  }
  std::printf(
      "      the application's loop called Notify and IsRunning %d times, every %lld ms; the longest "
      "pair took %s\n",
      calls, static_cast<long long>(kNotifyPeriod.count()), Duration(longest).c_str());
}

// Two windows, one build. BALANCE is the leading segment of BALANCE,-JOINED, so an index on both
// also serves the request for BALANCE alone. No Notify runs between the two requests, so the first
// work has not been delivered when the second arrives.
void InTheBackground(Dossier& dossier) {
  const VIxIndex wanted = Request("BALANCE,-JOINED%%DM");
  const VIxIndex joining = Request("BALANCE%%DM");
  std::printf("\n(c) Get BALANCE,-JOINED%%%%DM: no key covers it, so it is built in the background\n");
  Window list("list window");
  VIxIndexer listIndexer(&list, dossier.Table(), "", "");
  // Timed apart from the window's own clock, because here Get is expected to return with no
  // callback to print a time.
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
  // Must come before the keys and the stamp are read, as both describe the finished index. The
  // windows and indexers above stay in scope until then.
  NotifyUntilDone();
  std::printf("      keys of the file: %s   (one key built for both windows)\n", dossier.Keys().c_str());
  std::printf("      stamp line: %s\n", dossier.StampLine(wanted).c_str());
}

// The child must hold the lock before the request is made; Start returns true only after the child
// has said so. On the early return, the holder's destructor closes the pipes and waits for any
// child.
void LockedByAnotherProcess(Dossier& dossier) {
  std::printf("\n(e) Another process holds the file's index lock\n");
  LockHolder holder;
  if (!holder.Start(dossier.DataFile())) {
    std::printf("      the other process could not take the lock\n");
    return;
  }
  std::printf("      process %d (vormak-demo %s CLIENTS.DAT, started afresh) holds it\n",
              static_cast<int>(holder.Pid()), LockHolder::kSwitch);
  std::printf("      Get JOINED%%%%DM\n");
  Window window("list window");
  VIxIndexer indexer(&window, dossier.Table(), "", "");
  // JOINED is so far just the second segment of the index from step (c), which cannot serve a
  // search on JOINED alone. A new index is needed, and with it the lock that the other process
  // has.
  window.Ask(indexer, Request("JOINED%%DM"));
  const auto start = Clock::now();
  // Asked while the child still runs, so that the infos describe a live holder.
  VIxLock::LockInfos infos;
  const bool held = VIxDicoLock(&dossier.Handler()).GetLockInfos(dossier.Table(), infos);
  std::printf("      VIxDicoLock::GetLockInfos (%s): %s machine %s, user %s\n",
              Duration(Clock::now() - start).c_str(), held ? "held by" : "free;", ToUtf8(infos.machine).c_str(),
              ToUtf8(infos.user).c_str());
  // Called here and not left to the destructor: it returns after the child has ended, so the line
  // below shows the state the child left behind.
  holder.Release();
  std::printf("      the other process has let go: lock file left: %s\n", Exists(dossier.LockFile()) ? "yes" : "no");
}

// Drop answers through its return value and not through the window, so the outcome is printed
// here. The separator before the message appears only when the code is an error.
void ShowDrop(VIxIndexer& indexer, const char* text) {
  const auto start = Clock::now();
  const VIxError error = indexer.Drop(Request(text));
  std::printf("      Drop %s: code %d, status %d (%s)%s%s\n", text, static_cast<int>(error.Code()), error.BtrvErr(),
              Duration(Clock::now() - start).c_str(), error.Code() == VIxError::eNoError ? "" : ": ",
              ToUtf8(error.Msg()).c_str());
}

// Depends on step (c), whose index is the first one dropped. The keys and the stamp are read again
// after it to show what the drop left. The second request names a key of the dictionary, to show
// the answer to such a drop.
void Drops(Dossier& dossier) {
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

// Plays either of two roles: the lock-holding child or the demonstration itself. The steps run in
// a fixed order on one dossier, since later ones use what earlier ones left in the file.
int main(int argc, char** argv) {
  // Tested first, so that the child neither takes the switch for a folder name nor makes a dossier
  // of its own.
  if (argc == 3 && std::strcmp(argv[1], LockHolder::kSwitch) == 0) return LockHolder::Run(argv[2]);
  std::string folder;
  const bool keep = argc > 1;
  if (keep) {
    folder = argv[1];
    std::error_code ignored;
    // The error is not examined: if the folder is still missing, writing the dictionary into it
    // fails and Open reports that.
    std::filesystem::create_directories(folder, ignored);
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "vormak-demo-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs the string's own writable buffer, and the
    // pattern then holds the real folder name.
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    folder = pattern;
  }
  const auto start = Clock::now();
  Dossier dossier;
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
  }
  // The dictionary is closed before its folder is removed.
  dossier.Close();
  if (!keep) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // The exit code tells whether the dossier could be opened; what the steps reported does not
  // change it.
  return opened ? 0 : 1;
}
