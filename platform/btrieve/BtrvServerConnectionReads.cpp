// Reads through a server connection: the Get operations, and the batches read ahead for Get
// Next and Get Previous.

#include <algorithm>
#include <cstring>

#include "platform/btrieve/BtrvRecordRules.h"
#include "platform/btrieve/BtrvServerConnection.h"
#include "platform/btrieve/BtrvServerKeyQueries.h"
#include "platform/btrieve/BtrvServerTable.h"
#include "platform/btrieve/btrcall.h"

namespace {

// How many times a read is repeated on keys read again because another client changed them.
constexpr int kKeyChangeAttempts = 3;

// Fetch joins this label with the index number to name the prepared statement, so seeks whose SQL
// differs must not share a label.
const char* SlotName(BtrvSeek seek) {
  switch (seek) {
    case BtrvSeek::kEqual: return "equal";
    case BtrvSeek::kNext: return "next";
    case BtrvSeek::kPrevious: return "previous";
    case BtrvSeek::kGreater: return "greater";
    case BtrvSeek::kGreaterOrEqual: return "atleast";
    case BtrvSeek::kLess: return "less";
    case BtrvSeek::kLessOrEqual: return "atmost";
    case BtrvSeek::kFirst: return "first";
    case BtrvSeek::kLast: return "last";
  }
  return "equal";
}

bool IsStep(BtrvSeek seek) { return seek == BtrvSeek::kNext || seek == BtrvSeek::kPrevious; }

}  // namespace

// Runs the seek's statement and fills `fetched` with the file's key generation and up to `limit`
// records in walking order. Success without records means that none qualified. The generation is
// set even then, so Find can tell a true miss from a search made with outdated keys.
int BtrvServerConnection::Fetch(const KeyEntry& entry, BtrvSeek seek, const unsigned char* probe, std::size_t length,
                                std::int64_t fromId, std::size_t limit, Fetched& fetched) {
  BtrvServerResult result;
  const std::string name = StatementName(SlotName(seek), entry.indexNumber);
  if (int status =
          Run(BtrvServerKeyQueries::Sql(table_.Names(), entry.key, entry.indexNumber, seek),
              BtrvServerParameters().Bytes(probe, length).Number(fromId).Number(static_cast<std::int64_t>(limit)),
              result, name.c_str()))
    return status;
  if (result.Rows() < 1) return BTRV_STATUS_NOT_A_DATA_FILE;
  fetched.generation = result.Number(0, 0);
  fetched.records.clear();
  if (result.IsNull(0, 1)) return BTRV_STATUS_SUCCESS;
  fetched.records.resize(static_cast<std::size_t>(result.Rows()));
  for (int row = 0; row < result.Rows(); ++row) {
    // The row's number, not its place in the result, decides where the record goes: n = 3 lands at
    // index 2. A number outside the row count is refused before it serves as an index.
    const std::int64_t n = result.Number(row, 3);
    if (n < 1 || n > result.Rows()) return BTRV_STATUS_IO_ERROR;
    BtrvReadAhead::Record& record = fetched.records[static_cast<std::size_t>(n - 1)];
    record.id = result.Number(row, 1);
    record.data.assign(result.Bytes(row, 2), result.Bytes(row, 2) + result.Size(row, 2));
  }
  return BTRV_STATUS_SUCCESS;
}

// Hands one record to the caller and puts the cursor on it. The size check comes first, so a data
// buffer that is too short changes neither buffer nor position. Find and ServeAhead check the key
// buffer's capacity beforehand.
int BtrvServerConnection::Deliver(BtrvCursor& cursor, const KeyEntry& entry, const BtrvReadAhead::Record& record,
                                  BtrvBuffer key, BtrvBuffer data, std::size_t& written) {
  if (record.data.size() > data.capacity) return BTRV_STATUS_DATA_BUFFER_TOO_SHORT;
  if (!record.data.empty()) std::memcpy(data.bytes, record.data.data(), record.data.size());
  written = record.data.size();
  BtrvRecordRules::PositionOn(cursor.position, &entry.key, record.id, data.bytes, record.data.size(), key);
  return BTRV_STATUS_SUCCESS;
}

// Answers a step from the batch without asking the server. True means answered, with the result in
// `status`; false sends Get on to Find. A batch counts only for the connection, view, key and
// direction it was read with, and while the cursor is on a record of that key.
bool BtrvServerConnection::ServeAhead(BtrvCursor& cursor, bool forward, int keyNumber, BtrvBuffer key,
                                      BtrvBuffer data, std::size_t& written, int& status) {
  BtrvReadAhead& ahead = cursor.readAhead;
  if (ahead.connection != this || ahead.view != View() || ahead.keyNumber != keyNumber || ahead.forward != forward ||
      cursor.position.keyNumber != keyNumber || !cursor.position.onRecord)
    return false;
  const KeyEntry* entry = FindKey(keyNumber);
  if (!entry || key.capacity < entry->key.Length()) return false;
  if (ahead.next == ahead.records.size()) {
    if (!ahead.endReached) return false;
    status = BTRV_STATUS_END_OF_FILE;
    return true;
  }
  status = Deliver(cursor, *entry, ahead.records[ahead.next], key, data, written);
  // Only a delivered record is passed over: after a data buffer that was too short, the same
  // record is offered again.
  if (status == BTRV_STATUS_SUCCESS) ++ahead.next;
  return true;
}

int BtrvServerConnection::Get(BtrvCursor& cursor, BtrvSeek seek, int keyNumber, BtrvBuffer key, BtrvBuffer data,
                              std::size_t& written) {
  written = 0;
  if (!StillConnected() && !inTransaction_) return BTRV_STATUS_SERVER_LOST;
  const bool forward = seek == BtrvSeek::kNext;
  int status = BTRV_STATUS_SUCCESS;
  if (IsStep(seek) && ServeAhead(cursor, forward, keyNumber, key, data, written, status)) return status;
  for (int attempt = 0; attempt < kKeyChangeAttempts; ++attempt) {
    bool retry = false;
    status = Find(cursor, seek, keyNumber, key, data, written, retry);
    if (!retry) return status;
  }
  return status;
}

// One attempt at a read on the server. When the reply shows that the keys had changed, it delivers
// nothing and sets `retry`, on which Get calls it again.
int BtrvServerConnection::Find(BtrvCursor& cursor, BtrvSeek seek, int keyNumber, BtrvBuffer key, BtrvBuffer data,
                               std::size_t& written, bool& retry) {
  retry = false;
  const bool stepping = IsStep(seek);
  BtrvReadAhead& ahead = cursor.readAhead;
  if (!stepping) ahead.batchSize = 0;
  ahead.Drop();
  const KeyEntry* entry = FindKey(keyNumber);
  if (!entry) {
    // The key may be new: the file's keys decide.
    if (int status = CheckSchemaUnchanged()) return status;
    if (!(entry = FindKey(keyNumber))) return BTRV_STATUS_INVALID_KEY_NUMBER;
  }
  const std::size_t length = entry->key.Length();
  if (key.capacity < length) return BTRV_STATUS_KEY_BUFFER_TOO_SHORT;
  unsigned char probe[BTRV_MAX_KEY_LENGTH] = {};
  std::int64_t fromId = 0;
  if (stepping) {
    if (cursor.position.keyNumber < 0) return BTRV_STATUS_INVALID_POSITIONING;
    if (cursor.position.keyNumber != keyNumber) return BTRV_STATUS_DIFFERENT_KEY_NUMBER;
    // A step starts from the value and id kept in the position, not from the caller's key buffer.
    std::memcpy(probe, cursor.position.ordered.data(), length);
    fromId = cursor.position.id;
  } else if (seek != BtrvSeek::kFirst && seek != BtrvSeek::kLast) {
    entry->key.Order(key.bytes, probe);
  }
  // Steps in a row double the batch within its two bounds. Any other seek sets the size to 0, so
  // the first step after it fetches kFirstBatch records.
  const std::size_t limit = stepping ? (ahead.batchSize = std::clamp(ahead.batchSize * 2, BtrvReadAhead::kFirstBatch,
                                                                     BtrvReadAhead::kLastBatch))
                                     : 1;
  Fetched fetched;
  if (int status = Fetch(*entry, seek, probe, length, fromId, limit, fetched)) return status;
  bool reloaded = false;
  // The generation is compared before the records, or their absence, mean anything: what was found
  // through outdated keys is discarded.
  if (int status = Follow(fetched.generation, reloaded)) return status;
  if (reloaded) {
    retry = true;  // read with the keys the file has now
    return BTRV_STATUS_SUCCESS;
  }
  if (fetched.records.empty()) {
    if (stepping) {
      ahead.endReached = true;
      ahead.forward = seek == BtrvSeek::kNext;
      ahead.keyNumber = keyNumber;
      ahead.connection = this;
      ahead.view = View();
    }
    return seek == BtrvSeek::kEqual ? BTRV_STATUS_KEY_NOT_FOUND : BTRV_STATUS_END_OF_FILE;
  }
  if (int status = Deliver(cursor, *entry, fetched.records.front(), key, data, written)) return status;
  if (stepping) {
    // The first record went to the caller, the rest wait for later steps. With a limit of 8 and 5
    // records found, 4 are kept and the end is known, so the fifth further step reports it without
    // a query.
    ahead.records.assign(std::make_move_iterator(fetched.records.begin() + 1),
                         std::make_move_iterator(fetched.records.end()));
    ahead.endReached = fetched.records.size() < limit;
    ahead.forward = seek == BtrvSeek::kNext;
    ahead.keyNumber = keyNumber;
    ahead.connection = this;
    ahead.view = View();
  }
  return BTRV_STATUS_SUCCESS;
}
