#pragma once
// A data file as this process has it open: the file a path named when it was first opened,
// identified by its device and inode, for as long as a position block or a transaction of the
// process uses it. Every open of the same file in the process shares this object.
//
// It holds a descriptor of the file with a shared lock on the engine's lock byte
// (BtrvFileSystem), which says to every process that the file is open; Create replaces a file
// by another only while nobody holds that byte (ReplaceUnused). The descriptor stays open until
// every SQLite connection of the process on the file has closed: a close drops the classic
// POSIX locks that SQLite holds on the file, so no descriptor of the file is ever closed while
// a connection of the process may lock it.
//
// Connections: the calls of position blocks lease one of its idle connections (or a new one)
// for one call or one transaction and give it back; it keeps at most one idle connection per
// open position block. It is the SQLite backend's file (BtrvBackend.h); its own callers lease
// connections typed as its own.
//
// Thread-safety: every member may be called from any thread. The table of files and each
// file's pool have their own mutex; a leased connection is its leaser's alone.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/VMutex.h"
#include "platform/btrieve/BtrvBackend.h"
#include "platform/btrieve/BtrvConnection.h"
#include "platform/btrieve/BtrvFileSystem.h"
#include "platform/btrieve/BtrvLockDescriptors.h"
#include "platform/btrieve/btrcall.h"

class BtrvDataFile : public BtrvBackendFile {
 public:
  BtrvDataFile(const BtrvDataFile&) = delete;
  BtrvDataFile& operator=(const BtrvDataFile&) = delete;
  ~BtrvDataFile() override;

  // The file at `path` as this process has it open, opened now if it is not (12 missing,
  // 30 not a regular file, 85 while another process replaces it).
  static int Acquire(const std::string& path, std::shared_ptr<BtrvDataFile>& file);
  // Runs `replace` (which puts another file at `path`) while no process has the file now at
  // `path` open through the engine, and none can open it meanwhile: 85 when one has it open,
  // 46 when this process may not lock it. Returns `replace`'s status otherwise.
  static int ReplaceUnused(const std::string& path, const std::function<int()>& replace);

  const std::string& Path() const { return path_; }
  const BtrvFileIdentity& Identity() const override { return identity_; }
  bool Writable() const override { return writable_; }

  // A connection for one call or one transaction: an idle one, or a new one. Returns a status.
  int Lease(std::shared_ptr<BtrvConnection>& connection);
  // Gives back a leased connection, outside any transaction.
  void Return(std::shared_ptr<BtrvConnection> connection);
  // A connection of the caller's own, never in the pool (an exclusive open). Returns a status.
  int OpenConnection(std::shared_ptr<BtrvConnection>& connection) const;
  // The same for the dispatch, through the seam.
  int Lease(std::shared_ptr<BtrvBackendConnection>& connection) override;
  void Return(std::shared_ptr<BtrvBackendConnection> connection) override;
  int OpenConnection(std::shared_ptr<BtrvBackendConnection>& connection) override;

  // The descriptors for the engine's own locks on the file (a connection's gate, a build's
  // lock), with the one through which anyone sees them.
  const std::shared_ptr<BtrvLockDescriptors>& LockDescriptors() const { return lockDescriptors_; }

  // The position blocks open on the file: the pool keeps at most one idle connection for each.
  void AddBlock() override;
  void RemoveBlock() override;
  int HoldOpen() override { return BTRV_STATUS_SUCCESS; }

 private:
  class Table;

  BtrvDataFile(std::string path, const BtrvFileIdentity& identity, int descriptor, bool writable);
  // Keeps another descriptor of the file until the connections have closed.
  void KeepDescriptor(int descriptor);

  const std::string path_;
  const BtrvFileIdentity identity_;
  const bool writable_;
  VMutex mutex_;
  std::vector<int> descriptors_ GUARDED_BY(mutex_);  // the locked one first
  std::vector<std::shared_ptr<BtrvConnection>> idle_ GUARDED_BY(mutex_);
  std::shared_ptr<BtrvLockDescriptors> lockDescriptors_;
  std::size_t blocks_ GUARDED_BY(mutex_) = 0;
};
