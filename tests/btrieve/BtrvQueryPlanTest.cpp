// Every read through a key walks the key's index in its own order: SQLite's plan for each of
// the engine's key statements uses the index and never sorts (no temporary B-tree), so a walk
// through records sharing one value costs one index step per record.

#include <sqlite3.h>

#include "platform/btrieve/BtrvKeyFunction.h"
#include "platform/btrieve/BtrvKeyQueries.h"
#include "platform/btrieve/BtrvSchema.h"
#include "tests/btrieve/BtrvTestSupport.h"

namespace {

// EXPLAIN QUERY PLAN makes SQLite describe how it would run the statement without running it, so
// parameters can stay unbound. If the statement cannot be prepared, the error text is returned as
// the plan; it names no index in use, so the caller's check fails and prints the reason.
std::vector<std::string> PlanOf(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  std::vector<std::string> plan;
  if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    plan.push_back(std::string("cannot prepare: ") + sqlite3_errmsg(db));
    return plan;
  }
  // Column 3 of each row is the readable description of one plan step.
  while (sqlite3_step(statement) == SQLITE_ROW)
    plan.push_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
  sqlite3_finalize(statement);
  return plan;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "; ";
  return text;
}

TEST(BtrvQueryPlanTest, NoGetSortsAndEveryGetReadsItsIndex) {
  ScratchFolder folder;
  const std::string path = folder.File("PLANS.DAT");
  // The keys cover a unique one, one with duplicates, a descending one and one of two segments
  // that mixes case folding with an unsigned number.
  ASSERT_EQ(CreateDataFile(
                path, FileDefinition(64, 4096,
                                     {{{1, 4, 0, BTRV_TYPE_INTEGER}},
                                      {{5, 10, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING}},
                                      {{15, 4, BTRV_KEY_DUPLICATES | BTRV_KEY_DESCENDING, BTRV_TYPE_INTEGER}},
                                      {{19, 8, BTRV_KEY_DUPLICATES | BTRV_KEY_CASE_INSENSITIVE, BTRV_TYPE_STRING},
                                       {27, 2, BTRV_KEY_DUPLICATES, BTRV_TYPE_UNSIGNED_BINARY}}})),
            0);
  {
    // Only the id differs between the 50 records; each other key sees one value shared by all of
    // them. The inner scope closes the file before SQLite opens it directly.
    OpenedFile file;
    ASSERT_EQ(file.Open(path), 0);
    for (std::uint32_t id = 0; id < 50; ++id) {
      std::string record(64, 'x');
      std::memcpy(record.data(), &id, 4);
      ASSERT_EQ(file.Insert(record), 0);
    }
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // SQLite knows custom functions per connection, so registration has to come before any statement
  // using the key function is prepared on this one.
  ASSERT_EQ(BtrvKeyFunction::Register(db), SQLITE_OK);
  std::vector<BtrvSchema::StoredKey> keys;
  ASSERT_EQ(BtrvSchema::ReadKeys(db, keys), 0);
  ASSERT_EQ(keys.size(), 4u);
  const BtrvSeek seeks[] = {BtrvSeek::kEqual,       BtrvSeek::kNext,           BtrvSeek::kPrevious,
                            BtrvSeek::kGreater,     BtrvSeek::kGreaterOrEqual, BtrvSeek::kLess,
                            BtrvSeek::kLessOrEqual, BtrvSeek::kFirst,          BtrvSeek::kLast};
  // Four keys, nine seeks and both forms of each seek make 72 statements, taken from the engine's
  // own query builder so that the plans are those of its real SQL.
  for (const BtrvSchema::StoredKey& stored : keys) {
    const std::string index = BtrvSchema::IndexName(stored.indexNumber);
    for (BtrvSeek seek : seeks) {
      for (bool withinDuplicates : {false, true}) {
        const std::string sql = BtrvKeyQueries::Sql(seek, withinDuplicates, index,
                                                    BtrvKeyFunction::Expression(stored.key));
        const std::string plan = Joined(PlanOf(db, sql));
        // SQLite reports a separate sort as a step using a TEMP B-TREE. The index must also be
        // named after exactly USING INDEX; a scan of the table, or of another index, does not
        // match.
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << plan;
        EXPECT_NE(plan.find("USING INDEX " + index), std::string::npos) << sql << "\n" << plan;
      }
    }
  }
  sqlite3_close(db);
}

}  // namespace
