#pragma once
// A private PostgreSQL cluster for tests and benchmarks: made with initdb in a fresh folder
// of its own under the temporary folder, served by a postgres process that listens on a Unix
// socket in that folder only (no TCP), and stopped and removed with the object.
//
// Who runs it. The server refuses to run as root, so a root process (CI) makes the folder for
// the unprivileged `postgres` user that the Debian package creates and runs initdb and the
// server as that user; any other user runs them as itself. The folder is mode 0700, so only its
// owner and root reach the socket, and the cluster trusts whoever does (no password exists).
//
// Where PostgreSQL cannot run (no server binaries, root without a `postgres` user, initdb or
// the server failing), Start fails and Why() says why; a test then skips with that text, unless
// VORMAK_REQUIRE_POSTGRES=1 is set (CI sets it), when it fails instead: a machine meant to run
// the server's tests never passes by skipping them.
//
// The server is a child of the process that started it with a parent-death signal (a fast
// shutdown), so a test killed or crashed never leaves a server running; only its folder stays.
//
// Thread-safety: Shared() may be called from any thread; the parent-death signal follows the
// thread that started the server, so start it from the main thread (a test's body). Stop and
// Start (a restart test) from one thread while nothing else uses the cluster.

#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <vector>

class PrivatePostgres {
 public:
  PrivatePostgres() = default;
  PrivatePostgres(const PrivatePostgres&) = delete;
  PrivatePostgres& operator=(const PrivatePostgres&) = delete;
  ~PrivatePostgres();

  // The cluster of this process, made and started at the first call; null when it cannot run
  // here (Why() of the object tells, through `why`).
  static PrivatePostgres* Shared(std::string& why);

  // Makes the cluster (once) and starts its server, waiting until it accepts connections.
  bool Start();
  // Stops the server (fast shutdown) and waits for it to end; the cluster stays.
  bool Stop();
  bool Running() const { return server_ > 0; }
  const std::string& Why() const { return why_; }

  // The folder of the socket, and the libpq keyword/values that reach the server as its
  // superuser, database `postgres`.
  const std::string& SocketFolder() const { return folder_; }
  std::string ConnectionString() const;

 private:
  bool MakeCluster();
  // Runs `program` with `arguments` as the cluster's user, without waiting (server) or to its
  // end; returns its pid, or -1.
  pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments) const;
  bool WaitUntilReady();

  std::string binaries_;
  std::string folder_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  pid_t server_ = -1;
  std::string why_;
};

// Skips the current test with the reason when the shared cluster cannot run, or fails it where
// VORMAK_REQUIRE_POSTGRES=1 says it must. `cluster` becomes the shared cluster.
#define VORMAK_NEED_POSTGRES(cluster)                                                \
  do {                                                                               \
    std::string vormakWhy;                                                           \
    cluster = PrivatePostgres::Shared(vormakWhy);                                    \
    if (!cluster) {                                                                  \
      const char* vormakRequired = std::getenv("VORMAK_REQUIRE_POSTGRES");           \
      if (vormakRequired && std::string(vormakRequired) == "1")                      \
        GTEST_FAIL() << "PostgreSQL is required here but cannot run: " << vormakWhy; \
      GTEST_SKIP() << "PostgreSQL cannot run here: " << vormakWhy;                   \
    }                                                                                \
  } while (false)
