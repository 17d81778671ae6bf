#pragma once
// The writers' gate of a data file: where every write transaction of the engine, and every
// chunk of a key build, waits for its turn, asleep in the kernel, instead of polling SQLite's
// write lock.
//
// Why. SQLite's write lock has no queue: a writer that finds it taken sleeps and tries again,
// and whoever tries while it is free gets it, most often the writer that just released it.
// Among five busy writers that lottery made single inserts wait up to 90 ms at 3e6 records
// with no key build at all (docs/storage-engine.md gives the figures), and a key build that
// commits in chunks could never hand the file over in time.
//
// How. Three bytes of the data file, past the engine's lock byte, carry open file description
// locks (platform/win32/LockByte.h), each taken through a descriptor of the gate's own:
// - the turn (kTurnByte): held exclusively for one write transaction, or one chunk of a build;
//   Enter waits for it with F_OFD_SETLKW, so a waiter sleeps until the holder lets go and is
//   woken at once;
// - the waiting byte (kWaitingByte): held shared by every waiter while it waits, so that a
//   holder can tell that someone waits (OthersWaiting);
// - the build byte (BtrvFileSystem::kBuildLockByte), used by key builds, not here.
// Leave lets go of the turn and, when someone waits, stays until a waiter has it (1 ms at
// most): a writer that comes straight back for another write, or a build's next chunk, then
// queues behind the waiters instead of taking the turn again before they wake.
//
// The turn only orders writers; it excludes nobody. SQLite's write lock still does that, so
// a write whose gate failed (a refused lock, a file system without OFD locks) is as safe as
// before, only not queued. A turn is never held across a wait for SQLite's lock: the busy
// handler leaves the gate before it sleeps (BtrvBusyWait), so a caller's transaction, which
// holds SQLite's lock and not the turn, makes the others wait in SQLite's busy handler as it
// always did (5 s, then 85). A turn lasts one operation's write or one chunk; a process
// stopped (not killed) while it holds the turn keeps the other writers waiting until it
// continues; a killed one loses the turn at once.
//
// Only where SQLite runs in WAL mode (a local folder): on a network share a blocking lock is
// polled by the file system client with waits that grow to seconds, so there the engine's
// connections keep SQLite's busy wait alone (Disabled).
//
// Thread-safety: one object per connection, used by the thread that uses the connection.

#include <sys/types.h>

#include <chrono>

class BtrvGate {
 public:
  static constexpr off_t kTurnByte = 0x40000402;
  static constexpr off_t kWaitingByte = 0x40000403;

  // A gate that does nothing (no descriptor): read-only files, network shares.
  BtrvGate() = default;
  // A gate on `descriptor`, an open file description of the data file used by no other gate.
  explicit BtrvGate(int descriptor) : descriptor_(descriptor) {}
  BtrvGate(const BtrvGate&) = delete;
  BtrvGate& operator=(const BtrvGate&) = delete;
  ~BtrvGate() { Leave(); }

  // Makes a disabled gate one on `descriptor`.
  void Attach(int descriptor) { descriptor_ = descriptor; }
  bool Enabled() const { return descriptor_ >= 0; }
  // Waits for the turn; returns at once when this gate has it or is disabled, or when the
  // lock fails (then without the turn).
  void Enter();
  // Gives the turn back (see above); nothing when this gate does not have it.
  void Leave();
  // Gives the turn back and stays out while others wait, `longest` at most: a key build's
  // chunk lets every waiting writer go first.
  void LeaveToWaiters(std::chrono::microseconds longest);
  // True when another gate waits for the turn.
  bool OthersWaiting() const;

 private:
  int descriptor_ = -1;
  bool held_ = false;
};
