#include "platform/btrieve/BtrvBuildProgress.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/btrieve/BtrvBuildRegistry.h"
#include "platform/btrieve/BtrvDataFile.h"
#include "platform/win32/LockByte.h"
#include "platform/win32/SystemCalls.h"

namespace {

const char* PhaseName(int phase) {
  switch (phase) {
    case BTRV_BUILD_SCANNING: return "scanning";
    case BTRV_BUILD_SORTING: return "sorting";
    case BTRV_BUILD_WRITING: return "writing";
    case BTRV_BUILD_CATCHING_UP: return "catching up";
    case BTRV_BUILD_FINISHING: return "finishing";
    default: return "none";
  }
}

template <std::size_t N>
void CopyText(char (&out)[N], const std::string& text) {
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

// The row's phase, kept to the known ones: a file is outside input.
int KnownPhase(int phase) {
  return phase >= BTRV_BUILD_SCANNING && phase <= BTRV_BUILD_FINISHING ? phase : BTRV_BUILD_SCANNING;
}

}  // namespace

void BtrvBuildProgress::Clear(BTRV_BUILD_PROGRESS& progress) {
  std::memset(&progress, 0, sizeof progress);
  progress.phase = BTRV_BUILD_NONE;
  CopyText(progress.phaseName, PhaseName(BTRV_BUILD_NONE));
}

int BtrvBuildProgress::Read(const std::string& path, BTRV_BUILD_PROGRESS& progress) {
  Clear(progress);
  std::shared_ptr<BtrvDataFile> file;
  if (int status = BtrvDataFile::Acquire(path, file)) return status;
  std::shared_ptr<BtrvConnection> connection;
  if (int status = file->Lease(connection)) return status;
  bool found = false;
  BtrvBuildStanding standing;
  BtrvBuildOrigin origin;
  BtrvKey key;
  int status;
  {
    VMutex::Hold hold(connection->Mutex());
    status = connection->ReadBuild(found, standing, origin, key);
  }
  file->Return(std::move(connection));
  if (status != BTRV_STATUS_SUCCESS || !found) return status;
  if (!OthersHoldByte(file->LockDescriptors()->Probe(), BtrvFileSystem::kBuildLockByte)) return BTRV_STATUS_SUCCESS;
  progress.phase = KnownPhase(standing.phase);
  CopyText(progress.phaseName, PhaseName(progress.phase));
  progress.counted = progress.phase == BTRV_BUILD_SCANNING || progress.phase == BTRV_BUILD_WRITING;
  if (progress.counted) {
    progress.done = static_cast<std::uint64_t>(std::max<std::int64_t>(0, standing.done));
    progress.total = static_cast<std::uint64_t>(std::max<std::int64_t>(0, standing.total));
  }
  progress.keyNumber = key.Number();
  const std::string blocks = key.Blocks();
  progress.blocksLength = static_cast<std::uint32_t>(std::min(blocks.size(), sizeof progress.keyBlocks));
  std::memcpy(progress.keyBlocks, blocks.data(), progress.blocksLength);
  progress.startedAt = origin.started;
  CopyText(progress.machine, origin.machine);
  CopyText(progress.user, origin.user);
  return BTRV_STATUS_SUCCESS;
}

int BtrvBuildProgress::Stop(const std::string& path) {
  struct stat status;
  if (SystemCalls::Stat(path.c_str(), &status) != 0)
    return errno == ENOENT || errno == ENOTDIR ? BTRV_STATUS_FILE_NOT_FOUND : BTRV_STATUS_IO_ERROR;
  return BtrvBuildRegistry::Stop({status.st_dev, status.st_ino}) ? BTRV_STATUS_SUCCESS : BTRV_STATUS_NO_BUILD;
}
