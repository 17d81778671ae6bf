#pragma once
// The seam between BTRCALL's dispatch and what holds a data file: what the dispatch asks of a
// file a process has open, and of one connection on it. A data file's path names its backend
// (BtrvLinkFile::Examine): a link file names a PostgreSQL table (BtrvServerTable,
// BtrvServerConnection), anything else a SQLite database (BtrvDataFile, BtrvConnection).
//
// Both backends give the same statuses, key order (BtrvKey's ordered values), owner rules,
// record counts and transactions; position blocks, key parsing, the file definition and the
// record rules (BtrvRecordRules) are shared. A connection runs the operations of position
// blocks one call at a time; the position it is given (a BtrvCursor) belongs to the block,
// not to the connection, so any connection of the file can go on from it.
//
// Thread-safety: a file's members may be called from any thread; a connection's operations
// only by the thread holding its Mutex().

#include <cstddef>
#include <memory>
#include <string>

#include "foundation/VMutex.h"
#include "platform/btrieve/BtrvBuffer.h"
#include "platform/btrieve/BtrvCursor.h"
#include "platform/btrieve/BtrvFileDefinition.h"
#include "platform/btrieve/BtrvFileSystem.h"
#include "platform/btrieve/BtrvSeek.h"

class BtrvBackendConnection {
 public:
  enum class Access { kNormal, kReadOnly, kExclusive };

  virtual ~BtrvBackendConnection() = default;

  virtual VMutex& Mutex() = 0;

  // Opening a position block: the keys as the file has them now, the owner (`readOnly` set
  // when the owner's mode gives read-only access without it), what a key build that died left
  // in the file (removed when nobody builds, kept for a later Open when that cannot be done
  // now), an exclusive hold for the life of the connection (88 when refused, also while a key
  // is built).
  virtual int CheckSchemaUnchanged() = 0;
  virtual int CheckOwner(const BtrvFileIdentity& file, const std::string& owner, bool ownerValid, Access access,
                         bool& readOnly) = 0;
  virtual void RemoveDeadBuild() = 0;
  virtual int HasOwner(bool& hasOwner) = 0;
  virtual int SetOwner(const std::string& owner, int mode) = 0;
  virtual int HoldExclusively() = 0;

  // Reads. Stat writes the header and every key's blocks; Get seeks on `keyNumber` (`key`
  // gives the value sought and receives the found record's value).
  virtual int Stat(BtrvBuffer out, std::size_t& written) = 0;
  virtual int Get(BtrvCursor& cursor, BtrvSeek seek, int keyNumber, BtrvBuffer key, BtrvBuffer data,
                  std::size_t& written) = 0;

  // Writes. `keyNumber` -1 leaves the position alone; otherwise the record becomes the position
  // on that key and its key value goes to `key`.
  virtual int Insert(BtrvCursor& cursor, const unsigned char* record, std::size_t size, int keyNumber,
                     BtrvBuffer key) = 0;
  virtual int Update(BtrvCursor& cursor, const unsigned char* record, std::size_t size, int keyNumber,
                     BtrvBuffer key) = 0;
  virtual int Delete(BtrvCursor& cursor) = 0;

  // Keys: `keyNumber` 0 to 118 names the new key, -1 takes the lowest free one; Create Index
  // builds it while other clients go on reading and writing the file (85 while another build
  // runs on it, 901 when BTRVSTOPBUILD stopped it). `renumber` moves the keys above a dropped
  // one down by one. Replace empties the file into a new definition in one step that every
  // other connection sees whole.
  virtual int CreateIndex(const unsigned char* blocks, std::size_t length, int keyNumber) = 0;
  virtual int DropIndex(BtrvCursor& cursor, int keyNumber, bool renumber) = 0;
  virtual int Replace(const BtrvFileDefinition& definition) = 0;

  // The thread's transaction on this file: Begin when the transaction joins the file, then
  // Commit or Rollback at its end.
  virtual int BeginTransaction() = 0;
  virtual int CommitTransaction() = 0;
  virtual void RollbackTransaction() = 0;
  virtual bool InTransaction() const = 0;
};

class BtrvBackendFile {
 public:
  virtual ~BtrvBackendFile() = default;

  // What identifies the file to the process's owner cache, and whether the process may write it.
  virtual const BtrvFileIdentity& Identity() const = 0;
  virtual bool Writable() const = 0;

  // A connection for one call or one transaction (an idle one, or a new one), given back
  // after; one of the caller's own, never pooled (an exclusive open).
  virtual int Lease(std::shared_ptr<BtrvBackendConnection>& connection) = 0;
  virtual void Return(std::shared_ptr<BtrvBackendConnection> connection) = 0;
  virtual int OpenConnection(std::shared_ptr<BtrvBackendConnection>& connection) = 0;

  // The position blocks open on the file: the pool keeps at most one idle connection for each.
  virtual void AddBlock() = 0;
  virtual void RemoveBlock() = 0;
  // At an Open that is not exclusive: tells every other client, for as long as the process has
  // position blocks open on the file, that it has the file open, so that an exclusive open
  // elsewhere is refused (88); 85 while another client holds the file exclusively. A SQLite
  // file's own locks tell both.
  virtual int HoldOpen() = 0;
};
