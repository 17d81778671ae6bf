#pragma once
// What a key build knows and publishes, between its orchestration (BtrvOnlineBuild) and the
// tables it works on (BtrvConnection's build steps, BtrvBuildTables).
// Thread-safety: values.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/btrieve/BtrvKey.h"
#include "platform/btrieve/btrcall.h"

// Who builds and when it started, as the build's row says.
struct BtrvBuildOrigin {
  std::string machine;
  std::string user;
  std::int64_t started = 0;  // seconds since 1970-01-01 UTC
};

// What the start of a build settled: the key with its number, its entries table, the records
// at the start and the span of their ids.
struct BtrvBuildPlan {
  BtrvKey key;
  std::int64_t entriesNumber = 0;
  std::int64_t records = 0;
  std::int64_t firstId = 0;
  std::int64_t lastId = -1;
};

// Where a build stands, as it publishes it: a phase (BTRV_BUILD_*), and for the phases that
// count, what is done of how many.
struct BtrvBuildStanding {
  int phase = BTRV_BUILD_SCANNING;
  std::int64_t done = 0;
  std::int64_t total = 0;
};

// One change a writer logged for a build: the record's value of the key before and after (no
// value: the record was not there).
struct BtrvBuildChange {
  std::int64_t sequence = 0;
  std::int64_t id = 0;
  bool hadOld = false;
  bool hasNew = false;
  std::vector<unsigned char> oldValue;
  std::vector<unsigned char> newValue;
};
