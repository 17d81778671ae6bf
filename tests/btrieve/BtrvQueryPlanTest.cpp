// Every read through a key walks the key's storage in its own order: SQLite's plan for each of
// the engine's key statements uses the key's index, or the primary key of its entries table
// joined back to the records by id, and never sorts (no temporary B-tree), so a walk through
// records sharing one value costs one step per record.

#include <sqlite3.h>

#include <optional>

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
  ASSERT_EQ(CreateDataFile(
                path, FileDefinition(64, 4096,
                                     {{{1, 4, 0, BTRV_TYPE_INTEGER}},
                                      {{5, 10, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING}},
                                      {{15, 4, BTRV_KEY_DUPLICATES | BTRV_KEY_DESCENDING, BTRV_TYPE_INTEGER}},
                                      {{19, 8, BTRV_KEY_DUPLICATES | BTRV_KEY_CASE_INSENSITIVE, BTRV_TYPE_STRING},
                                       {27, 2, BTRV_KEY_DUPLICATES, BTRV_TYPE_UNSIGNED_BINARY}}})),
            0);
  {
    OpenedFile file;
    ASSERT_EQ(file.Open(path), 0);
    for (std::uint32_t id = 0; id < 50; ++id) {
      std::string record(64, 'x');
      std::memcpy(record.data(), &id, 4);
      ASSERT_EQ(file.Insert(record), 0);
    }
    // Keys that Create Index makes keep their entries in tables of their own.
    ASSERT_EQ(file.CreateIndex({{29, 6, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING},
                                {35, 4, BTRV_KEY_DUPLICATES | BTRV_KEY_DESCENDING, BTRV_TYPE_INTEGER}},
                               128 + 4),
              0);
    ASSERT_EQ(file.CreateIndex({{39, 4, 0, BTRV_TYPE_INTEGER}}, 128 + 5), BTRV_STATUS_DUPLICATE_KEY);
    ASSERT_EQ(file.CreateIndex({{1, 4, 0, BTRV_TYPE_UNSIGNED_BINARY}}, 128 + 5), 0);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(BtrvKeyFunction::Register(db), SQLITE_OK);
  std::vector<BtrvSchema::StoredKey> keys;
  std::optional<BtrvSchema::StoredBuild> build;
  ASSERT_EQ(BtrvSchema::ReadKeys(db, keys, build), 0);
  ASSERT_EQ(keys.size(), 6u);
  EXPECT_FALSE(build);
  const BtrvSeek seeks[] = {BtrvSeek::kEqual,       BtrvSeek::kNext,           BtrvSeek::kPrevious,
                            BtrvSeek::kGreater,     BtrvSeek::kGreaterOrEqual, BtrvSeek::kLess,
                            BtrvSeek::kLessOrEqual, BtrvSeek::kFirst,          BtrvSeek::kLast};
  for (const BtrvSchema::StoredKey& stored : keys) {
    EXPECT_EQ(stored.storage, stored.key.Number() < 4 ? BtrvSchema::Storage::kIndex : BtrvSchema::Storage::kEntries);
    const bool entries = stored.storage == BtrvSchema::Storage::kEntries;
    for (BtrvSeek seek : seeks) {
      for (bool withinDuplicates : {false, true}) {
        const std::string sql = BtrvKeyQueries::Sql(seek, withinDuplicates, stored);
        const std::vector<std::string> lines = PlanOf(db, sql);
        const std::string plan = Joined(lines);
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << plan;
        if (!entries) {
          EXPECT_NE(plan.find("USING INDEX " + BtrvSchema::IndexName(stored.indexNumber)), std::string::npos)
              << sql << "\n"
              << plan;
          continue;
        }
        // The entries, outermost, walked (or searched through their primary key) in order; each
        // record then found by its id.
        ASSERT_EQ(lines.size(), 2u) << sql << "\n" << plan;
        const bool walked = lines[0] == "SCAN k" || lines[0].rfind("SEARCH k USING PRIMARY KEY", 0) == 0;
        EXPECT_TRUE(walked) << sql << "\n" << plan;
        EXPECT_EQ(lines[1].rfind("SEARCH r USING INTEGER PRIMARY KEY", 0), 0u) << sql << "\n" << plan;
      }
    }
  }
  sqlite3_close(db);
}

}  // namespace
