/*
 * Builds links and link files for a test cluster, creates tables from definition bytes, and runs
 * Btrieve operations on them with one object per open. Operations on an open file pass through
 * Call, which uses the transaction's connection while one is held and otherwise leases one for
 * that single operation. Record writes and owner changes first pass Write, which refuses them
 * after a read-only open. The position lives in the object's cursor, not in a connection, so it
 * carries over from one lease to the next. Begin and Table need a successful Open before them.
 */
#pragma once
// Helpers of the server backend's tests: a linked data file on the private cluster, driven
// through the backend's own classes as BTRCALL's dispatch drives a data file: each call leases a
// connection of the table and gives it back, and a transaction keeps the connection it joined
// with until it ends. Calls and statuses mirror OpenedFile's (BtrvTestSupport.h), so one case
// runs on both backends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/btrieve/BtrvFileDefinition.h"
#include "platform/btrieve/BtrvServerConnection.h"
#include "platform/btrieve/BtrvServerSchema.h"
#include "platform/btrieve/BtrvServerTable.h"
#include "tests/btrieve/BtrvTestSupport.h"
#include "tests/support/PrivatePostgres.h"

// The link of `table` on `cluster`.
inline BtrvLink LinkTo(const PrivatePostgres& cluster, const std::string& table) {
  BtrvLink link;
  // libpq takes a host that starts with a slash as the folder of a Unix socket, so no TCP address
  // is involved.
  link.server = {{"host", cluster.SocketFolder()}, {"dbname", "postgres"}, {"user", "postgres"}};
  link.table = table;
  return link;
}

// The text of a link file that names `link`: its keyword/value pairs quoted as libpq reads them.
inline std::string LinkFileText(const BtrvLink& link) {
  std::string server;
  for (const auto& [keyword, value] : link.server) {
    std::string quoted;
    for (char c : value) {
      // Inside a quoted value libpq ends at a bare quote and reads a backslash as an escape, so
      // both get a backslash in front: a'b is written as 'a\'b'.
      if (c == '\\' || c == '\'') quoted += '\\';
      quoted += c;
    }
    server += (server.empty() ? "" : " ") + keyword + "='" + quoted + "'";
  }
  return "vormak-link 1\nserver=" + server + "\ntable=" + link.table + "\n";
}

// Writes a link file to `link` at `path`: Create and Open at that path then reach the server.
inline void WriteLinkFile(const std::string& path, const BtrvLink& link) {
  // Binary mode keeps the line ends as plain \n on any platform, and truncation drops a longer
  // earlier text. The stream closes on return, so the file is complete for the next Open.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << LinkFileText(link);
}

// A table name no other test of this process or another uses.
inline std::string UniqueTable(const std::string& prefix) {
  // The process id keeps concurrent test processes apart, the atomic counter the calls within one.
  // All prefixes share the counter: in process 4711 a first call with "seen" gives seen_4711_1,
  // and a next one with "other" gives other_4711_2.
  static std::atomic<int> counter{0};
  return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// A definition that does not parse gives its status here, before the server is asked for anything.
inline short CreateServerFile(const BtrvLink& link, const std::string& definitionBytes, bool replace = true) {
  BtrvFileDefinition definition;
  if (int status = BtrvFileDefinition::Parse(reinterpret_cast<const unsigned char*>(definitionBytes.data()),
                                             definitionBytes.size(), definition))
    return static_cast<short>(status);
  return static_cast<short>(BtrvServerSchema::CreateFile(link, definition, replace));
}

// Not copyable, because each open object counts as one block of its table and may own a
// transaction; the destructor gives both back.
class ServerFile {
 public:
  explicit ServerFile(BtrvLink link) : link_(std::move(link)) {}
  ServerFile(const ServerFile&) = delete;
  ServerFile& operator=(const ServerFile&) = delete;
  ~ServerFile() { Close(); }

  short Open(const std::string& owner = "", bool ownerGiven = true) {
    Close();
    // The table name's hash serves as the inode number, since a link built in memory has no file
    // to take one from. Two ServerFiles on one table thus present the same identity.
    table_ = BtrvServerTable::Acquire(link_, BtrvFileIdentity{0, static_cast<ino_t>(
                                                                     std::hash<std::string>()(link_.table))});
    table_->AddBlock();
    bool readOnly = false;
    const short status = Call([&](BtrvServerConnection& c) {
      // Held over both checks and released when the lambda returns, which is before Call hands the
      // connection back.
      VMutex::Hold hold(c.Mutex());

      if (int s = c.CheckSchemaUnchanged()) return s;
      return c.CheckOwner(table_->Identity(), owner, ownerGiven, BtrvServerConnection::Access::kNormal, readOnly);
    });
    // Close leaves this flag as it was, so each Open has to set it anew.
    readOnly_ = readOnly;
    // Dropping the table again makes later operations answer "file not open" instead of running on
    // a file whose owner check failed.
    if (status != 0) Close();
    return status;
  }
  // The order matters: Abort returns its connection through table_, so it must run before the
  // reset. A second Close finds both pointers empty and does nothing, and a failed Open may call
  // it too.
  void Close() {
    if (transaction_) Abort();
    if (table_) table_->RemoveBlock();
    table_.reset();
  }
  bool ReadOnly() const { return readOnly_; }
  BtrvServerTable& Table() { return *table_; }

  short Insert(const std::string& record, signed char keyNumber = -1) {
    unsigned char key[255] = {};
    return Write([&](BtrvServerConnection& c) {
      VMutex::Hold hold(c.Mutex());

      return c.Insert(cursor_, reinterpret_cast<const unsigned char*>(record.data()), record.size(), keyNumber,
                      BtrvBuffer{key, sizeof key});
    });
  }
  short Update(const std::string& record, signed char keyNumber) {
    unsigned char key[255] = {};
    return Write([&](BtrvServerConnection& c) {
      VMutex::Hold hold(c.Mutex());

      return c.Update(cursor_, reinterpret_cast<const unsigned char*>(record.data()), record.size(), keyNumber,
                      BtrvBuffer{key, sizeof key});
    });
  }
  short Delete() {
    return Write([&](BtrvServerConnection& c) {
      VMutex::Hold hold(c.Mutex());
      return c.Delete(cursor_);
    });
  }
  short SetOwner(const std::string& owner, int mode) {
    return Write([&](BtrvServerConnection& c) {
      VMutex::Hold hold(c.Mutex());
      return c.SetOwner(owner, mode);
    });
  }

  // On a nonzero status `key` and `record` stay as the caller passed them. On success `key` comes
  // back 255 bytes long, so a 4-byte key is padded with zeros, and `record` is cut to the bytes
  // written.
  short Get(unsigned short operation, signed char keyNumber, std::string& key, std::string& record,
            unsigned dataCapacity = 4096) {
    std::string data(dataCapacity, '\0');
    std::string keyBuffer = key;
    keyBuffer.resize(255, '\0');
    std::size_t written = 0;
    const short status = Call([&](BtrvServerConnection& c) {
      VMutex::Hold hold(c.Mutex());

      return c.Get(cursor_, SeekOf(operation), keyNumber,
                   BtrvBuffer{reinterpret_cast<unsigned char*>(keyBuffer.data()), keyBuffer.size()},
                   BtrvBuffer{reinterpret_cast<unsigned char*>(data.data()), data.size()}, written);
    });
    if (status == 0) {
      record.assign(data.data(), written);
      key = keyBuffer;
    }
    return status;
  }

  short Stat(std::vector<unsigned char>& out, unsigned capacity = 1920) {
    out.assign(capacity, 0);
    std::size_t written = 0;
    const short status = Call([&](BtrvServerConnection& c) {
      VMutex::Hold hold(c.Mutex());

      return c.Stat(BtrvBuffer{out.data(), out.size()}, written);
    });
    if (status == 0) out.resize(written);
    return status;
  }
  // A failed Stat gives 0xFFFFFFFF, which no test's expected count matches, so the failure shows
  // up in the comparison.
  std::uint32_t RecordCount() {
    std::vector<unsigned char> stat;
    if (Stat(stat) != 0) return 0xFFFFFFFF;
    return GetU32(stat.data() + 6);
  }

  short CreateIndex(const std::vector<SegmentDef>& segments, int keyNumberByte) {
    const std::string blocks = KeyBlocks(segments);
    // Only a byte at or above the bias carries a number: bias + 3 asks for key 3, while anything
    // lower is passed on as -1.
    const int number = keyNumberByte >= BTRV_KEY_NUMBER_BIAS ? keyNumberByte - BTRV_KEY_NUMBER_BIAS : -1;
    return Call([&](BtrvServerConnection& c) {
      VMutex::Hold hold(c.Mutex());

      return c.CreateIndex(reinterpret_cast<const unsigned char*>(blocks.data()), blocks.size(), number);
    });
  }
  short DropIndex(int keyNumberByte) {
    const bool explicitNumber = keyNumberByte >= BTRV_KEY_NUMBER_BIAS;
    // Unlike in CreateIndex, a byte below the bias is still a key number; the flag tells the forms
    // apart. Bias + 2 passes 2 with false, plain 2 passes 2 with true.
    const int number = explicitNumber ? keyNumberByte - BTRV_KEY_NUMBER_BIAS : keyNumberByte;
    return Call([&](BtrvServerConnection& c) {
      VMutex::Hold hold(c.Mutex());
      return c.DropIndex(cursor_, number, !explicitNumber);
    });
  }

  // The transaction of this file's caller: Begin joins at once (the dispatch joins at the first
  // call; the file's lock is taken then either way).
  short Begin() {
    if (transaction_) return BTRV_STATUS_TRANSACTION_ACTIVE;
    std::shared_ptr<BtrvServerConnection> connection;
    if (int status = table_->LeaseServer(connection)) return static_cast<short>(status);
    VMutex::Hold hold(connection->Mutex());
    // When the begin fails, transaction_ stays empty, so later operations go on leasing a
    // connection each.
    if (int status = connection->BeginTransaction()) {
      table_->ReturnServer(std::move(connection));
      return static_cast<short>(status);
    }
    transaction_ = std::move(connection);
    return 0;
  }
  short End() { return Finish(true); }
  short Abort() { return Finish(false); }

  std::vector<std::string> Walk(signed char keyNumber, short* endStatus = nullptr, bool backwards = false) {
    return WalkThrough(*this, keyNumber, endStatus, backwards);
  }

  // Lets a test look at the batch read ahead and the view it was fetched in, which no status
  // reveals.
  BtrvCursor& Cursor() { return cursor_; }

 private:
  static BtrvSeek SeekOf(unsigned short operation) {
    switch (operation) {
      case BTRV_OP_GET_NEXT: return BtrvSeek::kNext;
      case BTRV_OP_GET_PREVIOUS: return BtrvSeek::kPrevious;
      case BTRV_OP_GET_GREATER: return BtrvSeek::kGreater;
      case BTRV_OP_GET_GREATER_OR_EQUAL: return BtrvSeek::kGreaterOrEqual;
      case BTRV_OP_GET_LESS: return BtrvSeek::kLess;
      case BTRV_OP_GET_LESS_OR_EQUAL: return BtrvSeek::kLessOrEqual;
      case BTRV_OP_GET_FIRST: return BtrvSeek::kFirst;
      case BTRV_OP_GET_LAST: return BtrvSeek::kLast;
      // Takes Get Equal, and also any operation code not listed above.
      default: return BtrvSeek::kEqual;
    }
  }

  template <typename Operation>
  short Call(Operation operation) {
    if (!table_) return BTRV_STATUS_FILE_NOT_OPEN;
    std::shared_ptr<BtrvServerConnection> connection = transaction_;
    // Noted before the lease fills `connection`; afterwards a leased connection and the
    // transaction's could not be told apart, and the transaction's must not be returned here.
    const bool leased = !connection;
    if (leased) {
      if (int status = table_->LeaseServer(connection)) return static_cast<short>(status);
    }
    const int status = operation(*connection);
    if (leased) table_->ReturnServer(std::move(connection));
    return static_cast<short>(status);
  }
  template <typename Operation>
  short Write(Operation operation) {
    // Checked before Call, so a refused write leases no connection.
    if (readOnly_) return BTRV_STATUS_ACCESS_DENIED;
    return Call(operation);
  }
  short Finish(bool commit) {
    if (!transaction_) return BTRV_STATUS_NO_TRANSACTION;
    // Moving the pointer out ends the transaction for this object even when the commit fails: the
    // next operation leases again, and a second End answers "no transaction".
    std::shared_ptr<BtrvServerConnection> connection = std::move(transaction_);
    int status = 0;
    {
      VMutex::Hold hold(connection->Mutex());
      if (commit) status = connection->CommitTransaction();
      // Runs after a commit too, so that a failed one leaves nothing open on the connection being
      // returned. Its outcome is not reported: End gives the commit's status, Abort gives 0.
      connection->RollbackTransaction();
    }
    table_->ReturnServer(std::move(connection));
    return static_cast<short>(status);
  }

  BtrvLink link_;
  std::shared_ptr<BtrvServerTable> table_;
  // Empty outside a transaction; Call, Begin, Finish and Close all decide by that.
  std::shared_ptr<BtrvServerConnection> transaction_;
  BtrvCursor cursor_;
  bool readOnly_ = false;
};
