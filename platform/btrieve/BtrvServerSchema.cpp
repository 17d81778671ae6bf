/*
 * Creates, replaces, reads back and drops the PostgreSQL tables, functions and indexes that hold
 * one data file. CreateFile opens a session and a transaction of its own and passes them through
 * the replace checks, Drop and Create, which calls AddKey for each key; the other functions run on
 * the caller's session and leave commit or rollback to it. A key built in the background goes from
 * StartBuild, through the statement of IndexSql, to FinishBuild or DropBuild. The key generation
 * in the file's row ties these together: changes of the keys raise it, so that a connection can
 * tell that the keys it holds are old. Functions stop at the first failing statement and return
 * its status, so the caller has to roll back whatever was done before it.
 */
#include "platform/btrieve/BtrvServerSchema.h"

#include "platform/btrieve/BtrvSchema.h"
#include "platform/btrieve/BtrvServerKeyExpression.h"
#include "platform/btrieve/btrcall.h"

namespace {

// The function has to be IMMUTABLE, as PostgreSQL refuses an index on an expression that is not.
// The RETURN form has its body parsed when the function is made, so its names do not depend on a
// later search_path.
std::string KeyFunctionSql(const BtrvServerNames& names, const BtrvKey& key, std::int64_t indexNumber) {
  return "CREATE FUNCTION " + names.KeyFunction(indexNumber) +
         "(data bytea) RETURNS bytea LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE RETURN " +
         BtrvServerKeyExpression::Of(key);
}

// For statements whose rows do not matter: the result is dropped and only the status is kept.
int Run(BtrvServerSession& session, const std::string& sql, const BtrvServerParameters& parameters) {
  BtrvServerResult ignored;
  return session.Run(sql, parameters, ignored);
}

int Run(BtrvServerSession& session, const std::string& sql) { return Run(session, sql, BtrvServerParameters()); }

// Tells the sessions listening on the file's channel that its keys may have changed. PostgreSQL
// delivers a notification only when the transaction commits, so a replacement that is rolled back
// wakes nobody. The call is the function pg_notify since the NOTIFY command takes no parameters.
int Notify(BtrvServerSession& session, const BtrvServerNames& names) {
  return Run(session, "SELECT pg_catalog.pg_notify($1, '')", BtrvServerParameters().Text(names.ChannelText()));
}

// Whether the schema and the file's tables exist.
int Existing(BtrvServerSession& session, const BtrvServerNames& names, bool& schema, bool& file, bool& records) {
  // to_regclass gives null for a missing table where naming the table in a query would raise an
  // error, and an error would abort the transaction that the creation still needs.
  BtrvServerResult result;
  const int status = session.Run(
      "SELECT EXISTS (SELECT FROM pg_catalog.pg_namespace WHERE nspname = $1),"
      " pg_catalog.to_regclass($2) IS NOT NULL, pg_catalog.to_regclass($3) IS NOT NULL",
      BtrvServerParameters().Text(BtrvServerNames::kSchema).Text(names.File()).Text(names.Records()), result);
  if (status) return status;
  schema = result.Number(0, 0) != 0;
  file = result.Number(0, 1) != 0;
  records = result.Number(0, 2) != 0;
  return BTRV_STATUS_SUCCESS;
}

// Takes the file's write lock for a replacement and reads what it must know first: 85 while a
// key is built (no build starts after this), 51 when the file has an owner.
int LockForReplacement(BtrvServerSession& session, const BtrvServerNames& names, std::int64_t& generation) {
  if (int status = BtrvServerSchema::RefuseWhileBuilt(session, names)) return status;
  // The records' table before the file's row, as every writer takes them (BtrvServerConnection).
  if (int status = Run(session, "LOCK TABLE " + names.Records() + " IN ACCESS EXCLUSIVE MODE")) return status;
  // FOR UPDATE keeps the file's row locked until the transaction ends, so the generation read here
  // cannot be raised by another client before the replacement writes its own. A wait longer than
  // the session's lock_timeout of 5 s ends in the file-locked status.
  BtrvServerResult result;
  if (int status = session.Run("SELECT key_generation, owner_hash <> '' FROM " + names.File() +
                                   " WHERE id = 1 FOR UPDATE",
                               result))
    return status;
  if (result.Rows() != 1) return BTRV_STATUS_NOT_A_DATA_FILE;
  if (result.Number(0, 1)) return BTRV_STATUS_INVALID_OWNER;
  generation = result.Number(0, 0);
  return BTRV_STATUS_SUCCESS;
}

// Decides by what is already there. A file's table means a replacement, allowed only with
// `replace`; a records' table alone belongs to something else and is left untouched; with neither,
// the schema is made if this is its first file. The notification goes last, after the new objects
// are complete.
int CreateInTransaction(BtrvServerSession& session, const BtrvServerNames& names,
                        const BtrvFileDefinition& definition, bool replace) {
  bool schema = false;
  bool file = false;
  bool records = false;
  if (int status = Existing(session, names, schema, file, records)) return status;
  // A new file starts at 0, a replacement one above the old file's generation. AddKey then raises
  // it once per key: replacing a file at generation 7 by one with three keys starts at 8 and ends
  // at 11, so the number never falls back to one that a client has already seen.
  std::int64_t generation = 0;
  if (file) {
    if (!replace) return BTRV_STATUS_FILE_EXISTS;
    if (int status = LockForReplacement(session, names, generation)) return status;
    if (int status = BtrvServerSchema::Drop(session, names)) return status;
    ++generation;  // every other client reads the new keys
  } else if (records) {
    return BTRV_STATUS_NOT_A_DATA_FILE;  // a table of that name that is not one of ours
  } else if (!schema) {
    // Reached only when neither table exists, as either of them could not be there without its
    // schema.
    if (int status = Run(session, std::string("CREATE SCHEMA ") + BtrvServerNames::kSchema)) return status;
  }
  if (int status = BtrvServerSchema::Create(session, names, definition, generation)) return status;
  return Notify(session, names);
}

// The row of `key` as index `indexNumber` in the file's keys table.
int InsertKeyRow(BtrvServerSession& session, const BtrvServerNames& names, const BtrvKey& key,
                 std::int64_t indexNumber) {
  // Kept in a named variable because the parameters hold a pointer to the bytes, not a copy; the
  // string has to live until the statement has run.
  const std::string blocks = key.CodecBlocks();
  return Run(session, "INSERT INTO " + names.Keys() + " (key_number, index_number, blocks) VALUES ($1, $2, $3)",
             BtrvServerParameters()
                 .Number(key.Number())
                 .Number(indexNumber)
                 .Bytes(reinterpret_cast<const unsigned char*>(blocks.data()), blocks.size()));
}

}  // namespace

int BtrvServerSchema::CreateFile(const BtrvLink& link, const BtrvFileDefinition& definition, bool replace) {
  const BtrvServerNames names(link.table);
  std::unique_ptr<BtrvServerSession> session;
  if (int status = BtrvServerSession::Connect(link, names.Channel(), session)) return status;
  if (int status = session->RunScript("BEGIN")) return status;
  // The status is kept across the rollback, so the caller learns why the creation failed and not
  // how the rollback went.
  int status = CreateInTransaction(*session, names, definition, replace);
  // The file exists for others only once COMMIT succeeds, so its status is the result of the whole
  // creation.
  if (status == BTRV_STATUS_SUCCESS) return session->RunScript("COMMIT");
  session->RunScript("ROLLBACK");
  return status;
}

// Makes the three tables first, then the file's row, then the keys, since AddKey writes to the
// keys' table, indexes the records' table and updates the file's row. The tables must not exist
// yet: there is no IF NOT EXISTS, so a leftover makes the creation fail instead of being taken
// over.
int BtrvServerSchema::Create(BtrvServerSession& session, const BtrvServerNames& names,
                             const BtrvFileDefinition& definition, std::int64_t generation) {
  // The primary key together with CHECK (id = 1) limits the file's table to a single row, which is
  // why the other statements can say WHERE id = 1. UNIQUE on index_number keeps two keys from
  // sharing one index and function.
  const std::string tables[] = {
      "CREATE TABLE " + names.File() +
          " (id integer PRIMARY KEY CHECK (id = 1), application_id integer NOT NULL, version integer NOT NULL,"
          " record_length integer NOT NULL, page_size integer NOT NULL, file_flags integer NOT NULL,"
          " record_count bigint NOT NULL, key_generation bigint NOT NULL, next_index bigint NOT NULL,"
          " owner_hash text NOT NULL DEFAULT '', owner_mode integer NOT NULL DEFAULT 0)",
      "CREATE TABLE " + names.Keys() +
          " (key_number integer PRIMARY KEY, index_number bigint NOT NULL UNIQUE, blocks bytea NOT NULL)",
      "CREATE TABLE " + names.Records() + " (id bigint GENERATED ALWAYS AS IDENTITY (SEQUENCE NAME " +
          names.Sequence() + ") PRIMARY KEY, data bytea NOT NULL)",
  };
  for (const std::string& sql : tables) {
    if (int status = Run(session, sql)) return status;
  }
  // record_count is 0 because the records' table has just been made. next_index starts at 0 too,
  // and AddKey moves it past each index it makes.
  if (int status = Run(session,
                       "INSERT INTO " + names.File() +
                           " (id, application_id, version, record_length, page_size, file_flags, record_count,"
                           " key_generation, next_index) VALUES (1, $1, $2, $3, $4, $5, 0, $6, 0)",
                       BtrvServerParameters()
                           .Number(BtrvSchema::kApplicationId)
                           .Number(kVersion)
                           .Number(definition.recordLength)
                           .Number(definition.pageSize)
                           .Number(definition.fileFlags)
                           .Number(generation)))
    return status;
  // The index number is the key's place in the definition, while the key number comes from the key
  // itself. Three keys get indexes 0, 1 and 2 and leave next_index at 3.
  for (std::size_t i = 0; i < definition.keys.size(); ++i) {
    if (int status = AddKey(session, names, definition.keys[i], static_cast<std::int64_t>(i))) return status;
  }
  return BTRV_STATUS_SUCCESS;
}

// The order follows PostgreSQL's dependencies: an index needs its function, so the functions can
// go only after the records' table has taken its indexes with it. The numbers that name the
// functions are therefore read before the tables that hold them are dropped.
int BtrvServerSchema::Drop(BtrvServerSession& session, const BtrvServerNames& names) {
  BtrvServerResult indexes;
  if (int status = session.Run("SELECT index_number FROM " + names.Keys(), indexes)) return status;
  // What a dead build left goes too: its index with the records, then its function.
  bool building = false;
  BuildRow build;
  // An unreadable build row ends the drop here, before anything has been removed.
  if (int status = ReadBuild(session, names, building, build)) return status;
  if (building) {
    if (int status = Run(session, "DROP TABLE " + names.Build())) return status;
  }
  if (int status = Run(session, "DROP TABLE " + names.Records() + ", " + names.Keys() + ", " + names.File()))
    return status;
  if (building) {
    // The build's index number is not in the keys' table before FinishBuild, so the loop below
    // would miss this function. IF EXISTS lets the drop go on when the function is already gone.
    if (int status = Run(session, "DROP FUNCTION IF EXISTS " + names.KeyFunction(build.indexNumber) + "(bytea)"))
      return status;
  }
  for (int row = 0; row < indexes.Rows(); ++row) {
    const std::int64_t indexNumber = indexes.Number(row, 0);
    // The number becomes part of a function's name in the SQL, so one out of range is refused
    // before it gets there. The tables are already dropped at this point, and the caller's
    // rollback brings them back.
    if (indexNumber < 0 || indexNumber > BtrvServerNames::kMaxIndexNumber) return BTRV_STATUS_NOT_A_DATA_FILE;
    if (int status = Run(session, "DROP FUNCTION " + names.KeyFunction(indexNumber) + "(bytea)")) return status;
  }
  return BTRV_STATUS_SUCCESS;
}

// For a key with duplicates the index is on (function(data), id), otherwise it is a UNIQUE index
// on (function(data)) alone, so the server itself refuses a second record with the same key. The
// index name carries no schema, as CREATE INDEX puts the index in its table's schema and does not
// accept one. PostgreSQL refuses CONCURRENTLY inside a transaction block, so that form has to run
// alone, after the transaction of StartBuild has committed.
std::string BtrvServerSchema::IndexSql(const BtrvServerNames& names, const BtrvKey& key, std::int64_t indexNumber,
                                       bool concurrently) {
  const std::string function = names.KeyFunction(indexNumber) + "(data)";
  return std::string(key.AllowsDuplicates() ? "CREATE INDEX " : "CREATE UNIQUE INDEX ") +
         (concurrently ? "CONCURRENTLY " : "") + names.Index(indexNumber) + " ON " + names.Records() + " (" +
         function + (key.AllowsDuplicates() ? ", id)" : ")");
}

// Records the build and makes the key's function, but not the index. The caller commits this and
// then runs the concurrent statement of IndexSql, which needs the function to be there. The row
// holds the process of this very session, so the same session has to go on with the build.
int BtrvServerSchema::StartBuild(BtrvServerSession& session, const BtrvServerNames& names, const BtrvKey& key,
                                 std::int64_t indexNumber, const BtrvBuildOrigin& origin) {
  if (indexNumber < 0 || indexNumber > BtrvServerNames::kMaxIndexNumber) return BTRV_STATUS_INVALID_KEY_COUNT;
  if (int status = Run(session, KeyFunctionSql(names, key, indexNumber))) return status;
  // Without IF NOT EXISTS a second build of the same file fails here, so a file has at most one
  // build at a time.
  if (int status = Run(session, "CREATE TABLE " + names.Build() +
                                    " (id integer PRIMARY KEY CHECK (id = 1), key_number integer NOT NULL,"
                                    " index_number bigint NOT NULL, blocks bytea NOT NULL, started bigint NOT NULL,"
                                    " machine text NOT NULL, user_name text NOT NULL, process integer NOT NULL)"))
    return status;
  const std::string blocks = key.CodecBlocks();
  if (int status = Run(session,
                       "INSERT INTO " + names.Build() +
                           " VALUES (1, $1, $2, $3, $4, $5, $6, pg_catalog.pg_backend_pid())",
                       BtrvServerParameters()
                           .Number(key.Number())
                           .Number(indexNumber)
                           .Bytes(reinterpret_cast<const unsigned char*>(blocks.data()), blocks.size())
                           .Number(origin.started)
                           .Text(origin.machine)
                           .Text(origin.user)))
    return status;
  // next_index moves when the build starts, not when it ends: with index 4, a next_index of 4
  // becomes 5 and stays 5 even if DropBuild follows, so the number is not given out again.
  // GREATEST keeps a next_index that is already higher, such as 9.
  return Run(session,
             "UPDATE " + names.File() +
                 " SET key_generation = key_generation + 1, next_index = GREATEST(next_index, $1 + 1) WHERE id = 1",
             BtrvServerParameters().Number(indexNumber));
}

// The index has to be complete before this, as ReadKeys refuses the whole file when a listed key
// has an index that is missing or invalid. The new row and the dropped build table belong in one
// transaction, or others could see the key both as built and as still building. next_index needs
// no change, since StartBuild has raised it.
int BtrvServerSchema::FinishBuild(BtrvServerSession& session, const BtrvServerNames& names, const BtrvKey& key,
                                  std::int64_t indexNumber) {
  if (int status = InsertKeyRow(session, names, key, indexNumber)) return status;
  if (int status = Run(session, "DROP TABLE " + names.Build())) return status;
  return Run(session, "UPDATE " + names.File() + " SET key_generation = key_generation + 1 WHERE id = 1");
}

// DROP FUNCTION has no CASCADE, so PostgreSQL refuses it while an index still uses the function;
// drop a partly built index first. IF EXISTS covers a function that is already gone.
int BtrvServerSchema::DropBuild(BtrvServerSession& session, const BtrvServerNames& names, std::int64_t indexNumber) {
  if (indexNumber < 0 || indexNumber > BtrvServerNames::kMaxIndexNumber) return BTRV_STATUS_NOT_A_DATA_FILE;
  if (int status = Run(session, "DROP FUNCTION IF EXISTS " + names.KeyFunction(indexNumber) + "(bytea)"))
    return status;
  if (int status = Run(session, "DROP TABLE " + names.Build())) return status;
  return Run(session, "UPDATE " + names.File() + " SET key_generation = key_generation + 1 WHERE id = 1");
}

// Tries the build lock in shared mode and never waits. Callers do not block each other, but a
// session holding it exclusively makes the try fail. Inside a transaction the shared lock stays
// until its end and so keeps an exclusive one out; in a statement run alone it is released at
// once, and the answer holds only for that moment.
int BtrvServerSchema::RefuseWhileBuilt(BtrvServerSession& session, const BtrvServerNames& names) {
  BtrvServerResult result;
  if (int status = session.Run("SELECT pg_catalog.pg_try_advisory_xact_lock_shared(" +
                                   BtrvServerNames::LockKey(BtrvServerNames::kBuildLock) + ")",
                               BtrvServerParameters().Text(names.Records()), result))
    return status;
  // The server answers true when the lock was taken, so only a plain false means a build is
  // running; a null or missing answer does not refuse.
  return result.Rows() == 1 && !result.IsNull(0, 0) && !result.Number(0, 0) ? BTRV_STATUS_FILE_LOCKED
                                                                            : BTRV_STATUS_SUCCESS;
}

int BtrvServerSchema::HasBuild(BtrvServerSession& session, const BtrvServerNames& names, bool& has) {
  BtrvServerResult result;
  if (int status = session.Run("SELECT pg_catalog.to_regclass($1) IS NOT NULL",
                               BtrvServerParameters().Text(names.Build()), result))
    return status;
  has = result.Rows() == 1 && result.Number(0, 0) != 0;
  return BTRV_STATUS_SUCCESS;
}

// `found` turns true only after the whole row has passed its checks. On a failure, or when nothing
// is found, `row` may be partly filled and must not be used.
int BtrvServerSchema::ReadBuild(BtrvServerSession& session, const BtrvServerNames& names, bool& found,
                                BuildRow& row) {
  found = false;
  bool has = false;
  // Asked first because selecting from a missing table would be an error and abort the caller's
  // transaction, while a file without a build is the usual case.
  if (int status = HasBuild(session, names, has)) return status;
  if (!has) return BTRV_STATUS_SUCCESS;
  BtrvServerResult result;
  if (int status =
          session.Run("SELECT key_number, index_number, blocks, started, machine, user_name, process FROM " +
                          names.Build() + " WHERE id = 1",
                      result))
    return status;
  if (result.Rows() != 1) return BTRV_STATUS_SUCCESS;
  const std::int64_t number = result.Number(0, 0);
  row.indexNumber = result.Number(0, 1);
  // The row comes from the server, so its numbers are checked before use: the key number is
  // narrowed to int below, and the index number goes into the names of functions and indexes.
  if (number < 0 || number > BTRV_MAX_KEY_NUMBER || row.indexNumber < 0 ||
      row.indexNumber > BtrvServerNames::kMaxIndexNumber ||
      !BtrvKey::FromBlocks(result.Bytes(0, 2), result.Size(0, 2), row.key))
    return BTRV_STATUS_NOT_A_DATA_FILE;
  row.key.SetNumber(static_cast<int>(number));
  row.origin.started = result.Number(0, 3);
  row.origin.machine = result.Text(0, 4);
  row.origin.user = result.Text(0, 5);
  row.process = result.Number(0, 6);
  found = true;
  return BTRV_STATUS_SUCCESS;
}

// The function comes first because the index is defined on it. The index is made in the ordinary
// way, inside the caller's transaction and over the records already there; if two of them share a
// value of a key without duplicates, the duplicate-key status comes back and the caller has to
// roll back.
int BtrvServerSchema::AddKey(BtrvServerSession& session, const BtrvServerNames& names, const BtrvKey& key,
                             std::int64_t indexNumber) {
  if (indexNumber < 0 || indexNumber > BtrvServerNames::kMaxIndexNumber) return BTRV_STATUS_INVALID_KEY_COUNT;
  if (int status = Run(session, KeyFunctionSql(names, key, indexNumber))) return status;
  if (int status = Run(session, IndexSql(names, key, indexNumber, false))) return status;
  if (int status = InsertKeyRow(session, names, key, indexNumber)) return status;
  // Index 2 with a next_index of 2 gives 3, while index 1 with a next_index of 5 leaves it at 5.
  return Run(session,
             "UPDATE " + names.File() +
                 " SET key_generation = key_generation + 1, next_index = GREATEST(next_index, $1 + 1) WHERE id = 1",
             BtrvServerParameters().Number(indexNumber));
}

// Drops the index before its function, which PostgreSQL would not let go while the index uses it.
// Renumbering changes key numbers only; the other keys keep their index numbers, and so their
// functions and indexes stay as they are.
int BtrvServerSchema::DropKey(BtrvServerSession& session, const BtrvServerNames& names, int keyNumber,
                              std::int64_t indexNumber, bool renumber) {
  // DROP INDEX needs the schema in front, as the session's search_path is empty.
  if (int status = Run(session,
                       "DROP INDEX " + std::string(BtrvServerNames::kSchema) + "." + names.Index(indexNumber)))
    return status;
  if (int status = Run(session, "DROP FUNCTION " + names.KeyFunction(indexNumber) + "(bytea)")) return status;
  if (int status = Run(session, "DELETE FROM " + names.Keys() + " WHERE key_number = $1",
                       BtrvServerParameters().Number(keyNumber)))
    return status;
  if (renumber) {
    // Through negative numbers, so that no two keys share a number on the way.
    if (int status = Run(session, "UPDATE " + names.Keys() + " SET key_number = -key_number WHERE key_number > $1",
                         BtrvServerParameters().Number(keyNumber)))
      return status;
    // Turns -n into n - 1. Dropping key 2 of keys 0 to 4 takes 3 through -3 to 2 and 4 through -4
    // to 3. The primary key is checked row by row, so a direct change of 4 to 3 could meet a 3
    // that has not moved yet.
    if (int status = Run(session,
                         "UPDATE " + names.Keys() + " SET key_number = -key_number - 1 WHERE key_number < 0"))
      return status;
  }
  return Run(session, "UPDATE " + names.File() + " SET key_generation = key_generation + 1 WHERE id = 1");
}

int BtrvServerSchema::ReadFile(BtrvServerSession& session, const BtrvServerNames& names, FileRow& row) {
  BtrvServerResult result;
  const int status = session.Run(
      "SELECT application_id, version, record_length, page_size, file_flags,"
      " key_generation FROM " +
          names.File() + " WHERE id = 1",
      result);
  if (status == BTRV_STATUS_NOT_A_DATA_FILE) {
    // A missing table is a missing file; anything else missing is a file not of ours.
    BtrvServerResult exists;
    if (session.Run("SELECT pg_catalog.to_regclass($1) IS NULL", BtrvServerParameters().Text(names.File()),
                    exists) == BTRV_STATUS_SUCCESS &&
        exists.Rows() == 1 && exists.Number(0, 0))
      return BTRV_STATUS_FILE_NOT_FOUND;
  }
  if (status) return status;
  // Both the application id and the version must match, so a table that merely has the same
  // columns, or a layout of another version, is not read as a data file.
  if (result.Rows() != 1 || result.Number(0, 0) != BtrvSchema::kApplicationId || result.Number(0, 1) != kVersion)
    return BTRV_STATUS_NOT_A_DATA_FILE;
  row.recordLength = static_cast<unsigned>(result.Number(0, 2));
  row.pageSize = static_cast<unsigned>(result.Number(0, 3));
  row.fileFlags = static_cast<unsigned>(result.Number(0, 4));
  row.keyGeneration = result.Number(0, 5);
  // A negative length in the table fails here too: -1 cast to unsigned is 4294967295, which is
  // above every page size that passes the check.
  if (!BtrvFileDefinition::IsValidPageSize(row.pageSize) || row.recordLength == 0 || row.recordLength > row.pageSize)
    return BTRV_STATUS_NOT_A_DATA_FILE;
  return BTRV_STATUS_SUCCESS;
}

// Returns the keys in key number order. One bad key refuses the file, and `keys` may then already
// hold those before it, so use it only on success.
int BtrvServerSchema::ReadKeys(BtrvServerSession& session, const BtrvServerNames& names,
                               std::vector<StoredKey>& keys) {
  keys.clear();
  BtrvServerResult result;
  // With each key, whether its index is there and valid (an index a build left invalid is not).
  if (int status = session.Run(
          "SELECT k.key_number, k.index_number, k.blocks, (SELECT i.indisvalid FROM pg_catalog.pg_index i"
          " JOIN pg_catalog.pg_class c ON c.oid = i.indexrelid JOIN pg_catalog.pg_namespace n ON n.oid ="
          " c.relnamespace WHERE n.nspname = $1 AND c.relname = $2 || '#' || k.index_number) FROM " +
              names.Keys() + " k ORDER BY k.key_number",
          BtrvServerParameters().Text(BtrvServerNames::kSchema).Text(names.Table()), result))
    return status;
  for (int row = 0; row < result.Rows(); ++row) {
    StoredKey stored;
    const std::int64_t number = result.Number(row, 0);
    stored.indexNumber = result.Number(row, 1);
    // Column 3 is null when no index of that name exists and false when the index is invalid. The
    // name is put together on the server from the table's name, so key index 3 of table T is
    // looked up as T#3.
    if (number < 0 || number > BTRV_MAX_KEY_NUMBER || stored.indexNumber < 0 ||
        stored.indexNumber > BtrvServerNames::kMaxIndexNumber || result.IsNull(row, 3) || !result.Number(row, 3) ||
        !BtrvKey::FromBlocks(result.Bytes(row, 2), result.Size(row, 2), stored.key))
      return BTRV_STATUS_NOT_A_DATA_FILE;
    stored.key.SetNumber(static_cast<int>(number));
    keys.push_back(std::move(stored));
  }
  return BTRV_STATUS_SUCCESS;
}
