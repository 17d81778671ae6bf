#pragma once
// A linked data file as this process has it open: the table a link names on its server, for as
// long as a position block or a transaction of the process uses it. Every open of the same link
// (same server keywords and values, same table) in the process shares this object.
//
// Connections: calls lease one of its idle connections (or a new one) for one call or one
// transaction and give it back; it keeps at most one idle connection per open position block,
// and drops a connection that broke (a lost server), so the next call connects anew. A
// connection found closed while idle is dropped before it is used, so a server restart between
// two calls costs the next call only a new connection.
//
// Changes: every write of the process on the table raises Changes(), which invalidates every
// batch read ahead in the process (BtrvCursor).
//
// Exclusive opens. While the process has position blocks open on the table, one session of its
// own (the presence) holds the file's open lock shared on the server (BtrvServerNames::kOpenLock);
// an exclusive open holds it exclusively on its own connection. So an exclusive open is refused
// while any other client has the file open, and any other Open while one holds it exclusively,
// as SQLite's locks do for a SQLite file. The presence listens to nothing and runs no
// transaction, so it holds back neither the server's announcements nor an index built
// concurrently; it goes with the last position block, or with the server (a lost presence is
// taken again at the next Open).
//
// Thread-safety: every member may be called from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/VMutex.h"
#include "platform/btrieve/BtrvBackend.h"
#include "platform/btrieve/BtrvServerSession.h"
#include "platform/btrieve/BtrvLinkFile.h"
#include "platform/btrieve/BtrvServerNames.h"

class BtrvServerConnection;

class BtrvServerTable : public BtrvBackendFile, public std::enable_shared_from_this<BtrvServerTable> {
 public:
  BtrvServerTable(const BtrvServerTable&) = delete;
  BtrvServerTable& operator=(const BtrvServerTable&) = delete;
  ~BtrvServerTable() override = default;

  // The table of `link` as this process has it open; `identity` (the link file's) keys the
  // owners verified for it. Connects no one yet.
  static std::shared_ptr<BtrvServerTable> Acquire(const BtrvLink& link, const BtrvFileIdentity& identity);

  const BtrvLink& Link() const { return link_; }
  const BtrvServerNames& Names() const { return names_; }
  std::uint64_t Changes() const { return changes_.load(std::memory_order_acquire); }
  void NoteChange() { changes_.fetch_add(1, std::memory_order_acq_rel); }

  const BtrvFileIdentity& Identity() const override { return identity_; }
  bool Writable() const override { return true; }
  int Lease(std::shared_ptr<BtrvBackendConnection>& connection) override;
  void Return(std::shared_ptr<BtrvBackendConnection> connection) override;
  int OpenConnection(std::shared_ptr<BtrvBackendConnection>& connection) override;
  void AddBlock() override;
  void RemoveBlock() override;
  int HoldOpen() override;

  // The same, typed: what the server backend's own callers use.
  int LeaseServer(std::shared_ptr<BtrvServerConnection>& connection);
  void ReturnServer(std::shared_ptr<BtrvServerConnection> connection);

 private:
  class Registry;
  BtrvServerTable(BtrvLink link, const BtrvFileIdentity& identity);

  const BtrvLink link_;
  const BtrvServerNames names_;
  const BtrvFileIdentity identity_;
  std::atomic<std::uint64_t> changes_{0};
  VMutex mutex_;
  std::vector<std::shared_ptr<BtrvServerConnection>> idle_ GUARDED_BY(mutex_);
  std::size_t blocks_ GUARDED_BY(mutex_) = 0;
  std::unique_ptr<BtrvServerSession> presence_ GUARDED_BY(mutex_);
};
