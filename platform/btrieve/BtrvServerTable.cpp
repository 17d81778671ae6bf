/*
 * Lets every open of one link in the process share a table object, found through a registry that
 * holds it weakly, and manages that table's server connections. A call leases an idle connection
 * or opens a new one and hands it back for reuse; the number of position blocks caps how many stay
 * idle. A separate session keeps a shared advisory lock while position blocks are open. One mutex
 * guards the idle list, the block count and that session.
 */
#include "platform/btrieve/BtrvServerTable.h"

#include <map>

#include "platform/btrieve/BtrvServerConnection.h"
#include "platform/btrieve/btrcall.h"

namespace {

// What makes two links the same table: every keyword and value, and the table name.
std::string KeyOf(const BtrvLink& link) {
  // The NUL before each part keeps neighbours from running together: keyword ab with value c and
  // keyword a with value bc would otherwise both add abc.
  std::string key = link.table;
  for (const auto& [keyword, value] : link.server) {
    key += '\0' + keyword + '\0' + value;
  }
  return key;
}

}  // namespace

// The linked tables open in this process, by link.
class BtrvServerTable::Registry {
 public:
  static Registry& Instance() {
    static Registry* instance = new Registry();  // lives until exit: threads may outlive statics
    return *instance;
  }

  std::shared_ptr<BtrvServerTable> Acquire(const BtrvLink& link, const BtrvFileIdentity& identity) {
    VMutex::Hold hold(mutex_);
    // The slot does not keep the table alive: once its last user is gone, the next call finds the
    // slot expired and fills it again. Until then the identity given by the first caller stays.
    std::weak_ptr<BtrvServerTable>& slot = tables_[KeyOf(link)];
    if (auto open = slot.lock()) return open;
    std::shared_ptr<BtrvServerTable> table(new BtrvServerTable(link, identity));
    slot = table;
    return table;
  }

 private:
  VMutex mutex_;
  std::map<std::string, std::weak_ptr<BtrvServerTable>> tables_ GUARDED_BY(mutex_);
};

BtrvServerTable::BtrvServerTable(BtrvLink link, const BtrvFileIdentity& identity)
    : link_(std::move(link)), names_(link_.table), identity_(identity) {}

std::shared_ptr<BtrvServerTable> BtrvServerTable::Acquire(const BtrvLink& link, const BtrvFileIdentity& identity) {
  return Registry::Instance().Acquire(link, identity);
}

int BtrvServerTable::LeaseServer(std::shared_ptr<BtrvServerConnection>& connection) {
  // The table's mutex is let go before a connection's is taken: a call holds its connection's
  // mutex when it comes to the table (HoldOpen), so the table's comes last.
  for (;;) {
    {
      VMutex::Hold hold(mutex_);
      if (idle_.empty()) break;
      // The connection returned last goes out first. If two are idle and both turn out closed, the
      // loop drops one after the other, finds the list empty and opens a new one.
      connection = std::move(idle_.back());
      idle_.pop_back();
    }
    bool connected = false;
    {
      VMutex::Hold calls(connection->Mutex());
      connected = connection->StillConnected();
    }
    if (connected) return BTRV_STATUS_SUCCESS;
    connection.reset();  // closed outside the table's mutex
  }
  return BtrvServerConnection::Open(*this, connection);
}

void BtrvServerTable::ReturnServer(std::shared_ptr<BtrvServerConnection> connection) {
  if (!connection || connection->Broken()) return;
  VMutex::Hold hold(mutex_);
  // With one block open and one connection already idle, a second one returned is not kept.
  if (idle_.size() < blocks_) idle_.push_back(std::move(connection));
}

int BtrvServerTable::Lease(std::shared_ptr<BtrvBackendConnection>& connection) {
  std::shared_ptr<BtrvServerConnection> server;
  const int status = LeaseServer(server);
  connection = std::move(server);
  return status;
}

void BtrvServerTable::Return(std::shared_ptr<BtrvBackendConnection> connection) {
  ReturnServer(std::dynamic_pointer_cast<BtrvServerConnection>(std::move(connection)));
}

int BtrvServerTable::OpenConnection(std::shared_ptr<BtrvBackendConnection>& connection) {
  std::shared_ptr<BtrvServerConnection> server;
  const int status = BtrvServerConnection::Open(*this, server);
  connection = std::move(server);
  return status;
}

void BtrvServerTable::AddBlock() {
  VMutex::Hold hold(mutex_);
  ++blocks_;
}

int BtrvServerTable::HoldOpen() {
  // The mutex stays held while connecting, so two simultaneous opens cannot both set up a
  // presence.
  VMutex::Hold hold(mutex_);
  if (presence_ && !presence_->Broken()) return BTRV_STATUS_SUCCESS;
  presence_.reset();
  std::unique_ptr<BtrvServerSession> session;
  if (int status = BtrvServerSession::Connect(link_, "", session)) return status;
  BtrvServerResult held;
  if (int status = session->Run("SELECT pg_catalog.pg_try_advisory_lock_shared(" +
                                    BtrvServerNames::LockKey(BtrvServerNames::kOpenLock) + ")",
                                BtrvServerParameters().Text(names_.Records()), held))
    return status;
  if (held.Rows() != 1 || held.IsNull(0, 0)) return BTRV_STATUS_FILE_NOT_FOUND;
  if (!held.Number(0, 0)) return BTRV_STATUS_FILE_LOCKED;
  // The advisory lock belongs to the server session, so keeping the session keeps the lock; the
  // failing returns above close theirs.
  presence_ = std::move(session);
  return BTRV_STATUS_SUCCESS;
}

void BtrvServerTable::RemoveBlock() {
  // Declared before the hold and so destroyed after it: what is taken out below is released once
  // the mutex is free.
  std::vector<std::shared_ptr<BtrvServerConnection>> extra;
  std::unique_ptr<BtrvServerSession> presence;
  VMutex::Hold hold(mutex_);
  if (blocks_ > 0) --blocks_;
  if (blocks_ == 0) presence = std::move(presence_);
  while (idle_.size() > blocks_) {
    extra.push_back(std::move(idle_.back()));
    idle_.pop_back();
  }
}
