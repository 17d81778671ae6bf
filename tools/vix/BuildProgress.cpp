/*
 * Fetches the engine's record of a running index build into the tool's own BuildProgress and words
 * it for display, copying the fixed-size fields within their bounds.
 */
#include "tools/vix/BuildProgress.h"

#include <algorithm>
#include <cstring>

#include "platform/btrieve/btrcall.h"
#include "tools/vix/Command.h"

namespace {

// A NUL-terminated text of the engine's record, read no further than its field.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  // A text that fills its field has no NUL, so the search stops at N.
  return std::string(field, ::strnlen(field, N));
}

}  // namespace

bool ReadBuildProgress(const std::string& dataFile, BuildProgress& progress) {
  BTRV_BUILD_PROGRESS read;
  // A failed call and a file with no build both give false, with `progress` untouched.
  if (BTRVBUILDPROGRESS(dataFile.c_str(), &read) != 0 || read.phase == BTRV_BUILD_NONE) return false;
  progress.phase = read.phase;
  progress.phaseName = FieldText(read.phaseName);
  progress.counted = read.counted != 0;
  progress.done = read.done;
  progress.total = read.total;
  progress.keyNumber = read.keyNumber;
  // The length comes from the record, so it is capped at the array's size before the copy.
  const std::size_t length = std::min<std::size_t>(read.blocksLength, sizeof read.keyBlocks);
  progress.keyBlocks.assign(read.keyBlocks, read.keyBlocks + length);
  progress.started = TimeOfUnixSeconds(read.startedAt);
  const std::string machine = FieldText(read.machine);
  const std::string user = FieldText(read.user);
  progress.machine = Chaine(machine.data(), static_cast<unsigned int>(machine.size()));
  progress.user = Chaine(user.data(), static_cast<unsigned int>(user.size()));
  return true;
}

std::string ProgressText(const BuildProgress& progress) {
  // Without a count, done and total mean nothing and are left out.
  if (!progress.counted) return progress.phaseName;
  // Writing counts index entries; the other counted phase, scanning, counts records.
  const char* unit = progress.phase == BTRV_BUILD_WRITING ? " entries" : " records";
  return progress.phaseName + " " + std::to_string(progress.done) + " of " + std::to_string(progress.total) + unit;
}
