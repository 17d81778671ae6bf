/*
 * Builds a throwaway database cluster and keeps one server process running on it. Start makes the
 * cluster on first use through MakeCluster, forks the server with Spawn and polls it in
 * WaitUntilReady; a step that fails leaves its reason in why_. server_ is positive only while a
 * started server has not been reaped, and Running reads nothing else, so code that reaps the child
 * must also reset it. folder_ holds the data directory, the socket and the log, and the destructor
 * removes it after stopping the server.
 */
#include "tests/support/PrivatePostgres.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The timeout message in WaitUntilReady says "within a minute", so the two must change together.
constexpr std::chrono::seconds kReadyLimit{60};

// The folder of the newest installed server's programs: VORMAK_PG_BINDIR when set, else the
// highest version under /usr/lib/postgresql (Debian's layout); empty when none has initdb.
std::string ServerBinaries() {
  if (const char* given = std::getenv("VORMAK_PG_BINDIR")) return given;
  std::error_code error;
  std::string best;
  int bestVersion = -1;
  // With an error_code, a missing directory gives an empty loop instead of an exception, and best
  // stays empty.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    const std::string version = entry.path().filename().string();
    const std::string bin = entry.path().string() + "/bin";
    if (version.empty() || version.find_first_not_of("0123456789") != std::string::npos) continue;
    if (access((bin + "/initdb").c_str(), X_OK) != 0) continue;
    // Versions compare as numbers: 15 beats 9, where a comparison of text would choose 9. The
    // digits-only check above keeps other names away from stoi.
    if (std::stoi(version) > bestVersion) {
      bestVersion = std::stoi(version);
      best = bin;
    }
  }
  return best;
}

// Quotes a libpq value: single quotes, with backslash before a quote or a backslash.
std::string QuotedValue(const std::string& value) {
  std::string quoted = "'";
  for (char c : value) {
    // For example, a'b becomes 'a\'b'.
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

PrivatePostgres::~PrivatePostgres() {
  Stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

PrivatePostgres* PrivatePostgres::Shared(std::string& why) {
  static std::mutex mutex;
  static std::unique_ptr<PrivatePostgres> shared;  // stopped and removed at exit
  static bool tried = false;
  std::lock_guard<std::mutex> hold(mutex);
  if (!tried) {
    // Set before the attempt, so a failed start is not repeated: later callers get null and the
    // same reason at once.
    tried = true;
    shared = std::make_unique<PrivatePostgres>();
    shared->Start();
  }
  why = shared->Why();
  return shared->Running() ? shared.get() : nullptr;
}

std::string PrivatePostgres::ConnectionString() const {
  // libpq takes a host that begins with a slash as the folder of a Unix socket, not as a network
  // name.
  return "host=" + QuotedValue(folder_) + " dbname=postgres user=postgres";
}

bool PrivatePostgres::MakeCluster() {
  binaries_ = ServerBinaries();
  if (binaries_.empty()) {
    why_ = "no PostgreSQL server programs (initdb) under /usr/lib/postgresql: install the postgresql package";
    return false;
  }
  uid_ = getuid();
  gid_ = getgid();
  if (uid_ == 0) {
    const struct passwd* user = getpwnam("postgres");
    if (!user) {
      why_ = "running as root and there is no unprivileged postgres user to run the server";
      return false;
    }
    uid_ = user->pw_uid;
    gid_ = user->pw_gid;
  }
  // The cluster's user must reach its folder: a temporary folder closed to others (a root's
  // TMPDIR) gives way to /tmp.
  std::filesystem::path parent = std::filesystem::temp_directory_path();
  struct stat parentInfo;
  // Another user needs the execute bit for others to pass through the parent: mode 0700 falls back
  // to /tmp, mode 1777 is kept. A run under its own uid skips the test.
  if (uid_ != getuid() && (stat(parent.c_str(), &parentInfo) != 0 || !(parentInfo.st_mode & S_IXOTH)))
    parent = "/tmp";
  std::string pattern = (parent / "vormak-pg-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    why_ = "cannot make a folder for the cluster";
    return false;
  }
  // mkdtemp has replaced the X's in pattern with the real suffix. Assigned only now, so after an
  // earlier failure the destructor has no folder to remove.
  folder_ = pattern;
  // Must come before initdb, which runs as uid_ and creates both the data directory and the log in
  // here.
  if (chown(folder_.c_str(), uid_, gid_) != 0 || chmod(folder_.c_str(), 0700) != 0) {
    why_ = "cannot give the cluster's folder to its user";
    return false;
  }
  const pid_t initdb = Spawn(binaries_ + "/initdb", {"-D", folder_ + "/data", "-A", "trust", "-U", "postgres", "-E",
                                                     "UTF8", "--no-locale", "--no-sync"});
  int status = 0;
  // Spawn's own exit codes, 126 for a failed user switch and 127 for a failed exec, end up here
  // too, as does a death by signal.
  if (initdb < 0 || waitpid(initdb, &status, 0) != initdb || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why_ = "initdb failed (see " + folder_ + "/server.log)";
    return false;
  }
  return true;
}

pid_t PrivatePostgres::Spawn(const std::string& program, const std::vector<std::string>& arguments) const {
  // Everything the child needs is made before fork: after it, only async-signal-safe calls.
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into words, which must stay unchanged until execv has used them.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string log = folder_ + "/server.log";
  const bool switchUser = getuid() != uid_;
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Groups go first: once setuid has given up root, the process may no longer change them.
  if (switchUser && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0)) _exit(126);
  prctl(PR_SET_PDEATHSIG, SIGINT);  // after setuid, which clears it
  // Opened after the user switch, so the log belongs to the cluster's user; O_APPEND keeps
  // initdb's output when the server starts.
  const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (output >= 0) {
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
  }
  const int input = open("/dev/null", O_RDONLY);
  if (input >= 0) dup2(input, STDIN_FILENO);
  execv(argv[0], argv.data());
  // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from the
  // parent, which exit would run and flush a second time.
  _exit(127);
}

bool PrivatePostgres::Start() {
  if (Running()) return true;
  // After a Stop folder_ is still set, so a restart serves the existing data again.
  if (folder_.empty() && !MakeCluster()) return false;
  server_ = Spawn(binaries_ + "/postgres",
                  {"-D", folder_ + "/data", "-k", folder_, "-c", "listen_addresses=", "-c", "shared_buffers=64MB"});
  if (server_ < 0) {
    why_ = "cannot start the server";
    return false;
  }
  if (!WaitUntilReady()) {
    // Ends a server that is alive but not ready in time; if it already ended, server_ is -1 and
    // this does nothing.
    Stop();
    return false;
  }
  return true;
}

bool PrivatePostgres::WaitUntilReady() {
  const std::string connection = ConnectionString();
  const auto deadline = std::chrono::steady_clock::now() + kReadyLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // Checked before each ping, so an early death is reported at once instead of after the full
    // limit. The pid is reaped here and may be reused, so Stop must not signal it later.
    if (waitpid(server_, &status, WNOHANG) == server_) {
      server_ = -1;
      why_ = "the server ended at its start (see " + folder_ + "/server.log)";
      return false;
    }
    if (PQping(connection.c_str()) == PQPING_OK) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  why_ = "the server did not accept connections within a minute (see " + folder_ + "/server.log)";
  return false;
}

bool PrivatePostgres::Stop() {
  if (!Running()) return true;
  // SIGINT makes the server disconnect its clients and roll back their open transactions, where
  // SIGTERM would wait for them to leave.
  kill(server_, SIGINT);
  int status = 0;
  const bool ended = waitpid(server_, &status, 0) == server_;
  server_ = -1;
  return ended;
}
