#pragma once
// The engine's suites run on both backends from one table of cases: a fixture parameterised
// by BtrvBackendKind makes its data file's path either nothing yet (Create makes a SQLite file
// there) or a link file naming a fresh table on the private cluster (Create makes the table),
// and then runs the same calls through BTRCALL on either.

#include <gtest/gtest.h>

#include <string>

#include "tests/btrieve/BtrvServerTestSupport.h"

enum class BtrvBackendKind { kSqliteFile, kServer };

inline std::string BackendName(const ::testing::TestParamInfo<BtrvBackendKind>& info) {
  return info.param == BtrvBackendKind::kServer ? "Server" : "SqliteFile";
}

// Makes `path` name a data file of `kind` once created; for the server, skips the test (or
// fails it where the server is required) when no cluster can run.
#define VORMAK_PREPARE_BACKEND(kind, path)                                \
  do {                                                                    \
    if ((kind) == BtrvBackendKind::kServer) {                             \
      PrivatePostgres* vormakCluster = nullptr;                           \
      VORMAK_NEED_POSTGRES(vormakCluster);                                \
      WriteLinkFile((path), LinkTo(*vormakCluster, UniqueTable("case"))); \
    }                                                                     \
  } while (false)

#define VORMAK_ON_BOTH_BACKENDS(Suite)      \
  INSTANTIATE_TEST_SUITE_P(Backends, Suite, \
                           ::testing::Values(BtrvBackendKind::kSqliteFile, BtrvBackendKind::kServer), BackendName)
