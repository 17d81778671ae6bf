#include "platform/btrieve/BtrvBuildProgress.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/btrieve/BtrvBuildRegistry.h"
#include "platform/btrieve/BtrvDataFile.h"
#include "platform/btrieve/BtrvLinkFile.h"
#include "platform/btrieve/BtrvServerSchema.h"
#include "platform/btrieve/BtrvServerSession.h"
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

// The phase of a build on a server, from the phase of CREATE INDEX CONCURRENTLY that the
// server reports (pg_stat_progress_create_index): the first scan and sort of the table, the
// writing of the tree, the validation that adds what writers changed meanwhile (catching up),
// and the waits around them; no row (the build's first or last transaction) is its start or end.
int ServerPhase(const std::string& phase, bool reported, bool validated) {
  if (!reported) return validated ? BTRV_BUILD_FINISHING : BTRV_BUILD_SCANNING;
  if (phase.find("sorting") != std::string::npos && phase.starts_with("building")) return BTRV_BUILD_SORTING;
  if (phase.find("loading tuples") != std::string::npos) return BTRV_BUILD_WRITING;
  if (phase.find("validation") != std::string::npos) return BTRV_BUILD_CATCHING_UP;
  if (phase == "waiting for old snapshots" || phase.starts_with("waiting for readers")) return BTRV_BUILD_FINISHING;
  return BTRV_BUILD_SCANNING;
}

void Fill(BTRV_BUILD_PROGRESS& progress, int phase, std::int64_t done, std::int64_t total, const BtrvKey& key,
          const BtrvBuildOrigin& origin) {
  progress.phase = KnownPhase(phase);
  CopyText(progress.phaseName, PhaseName(progress.phase));
  progress.counted = progress.phase == BTRV_BUILD_SCANNING || progress.phase == BTRV_BUILD_WRITING;
  if (progress.counted) {
    progress.done = static_cast<std::uint64_t>(std::max<std::int64_t>(0, done));
    progress.total = static_cast<std::uint64_t>(std::max<std::int64_t>(0, total));
  }
  progress.keyNumber = key.Number();
  const std::string blocks = key.Blocks();
  progress.blocksLength = static_cast<std::uint32_t>(std::min(blocks.size(), sizeof progress.keyBlocks));
  std::memcpy(progress.keyBlocks, blocks.data(), progress.blocksLength);
  progress.startedAt = origin.started;
  CopyText(progress.machine, origin.machine);
  CopyText(progress.user, origin.user);
}

// A linked file's build: its row, whether its builder's session still holds the build lock, and
// what the server reports of the builder's statement. Scanning counts the table's pages,
// writing its records.
int ReadFromServer(const BtrvLink& link, BTRV_BUILD_PROGRESS& progress) {
  const BtrvServerNames names(link.table);
  std::unique_ptr<BtrvServerSession> session;
  if (int status = BtrvServerSession::Connect(link, "", session)) return status;
  bool found = false;
  BtrvServerSchema::BuildRow build;
  if (int status = BtrvServerSchema::ReadBuild(*session, names, found, build)) return status;
  if (!found) return BTRV_STATUS_SUCCESS;
  BtrvServerResult result;
  // The lock, when free, is the dead builder's; it goes with this session.
  if (int status = session->Run(
          "SELECT pg_catalog.pg_try_advisory_lock(" + BtrvServerNames::LockKey(BtrvServerNames::kBuildLock) +
              "), p.phase, p.blocks_done, p.blocks_total, p.tuples_done, p.tuples_total,"
              " EXISTS (SELECT FROM pg_catalog.pg_index i WHERE i.indexrelid = pg_catalog.to_regclass($2)"
              " AND i.indisvalid) FROM (SELECT 1) one LEFT JOIN pg_catalog.pg_stat_progress_create_index p"
              " ON p.pid = $3",
          BtrvServerParameters()
              .Text(names.Records())
              .Text(std::string(BtrvServerNames::kSchema) + "." + names.Index(build.indexNumber))
              .Number(build.process),
          result))
    return status;
  if (result.Rows() != 1 || result.Number(0, 0)) return BTRV_STATUS_SUCCESS;
  const bool reported = !result.IsNull(0, 1);
  const int phase = ServerPhase(reported ? result.Text(0, 1) : "", reported, result.Number(0, 6) != 0);
  const bool writing = phase == BTRV_BUILD_WRITING;
  Fill(progress, phase, result.Number(0, writing ? 4 : 2), result.Number(0, writing ? 5 : 3), build.key,
       build.origin);
  return BTRV_STATUS_SUCCESS;
}

}  // namespace

void BtrvBuildProgress::Clear(BTRV_BUILD_PROGRESS& progress) {
  std::memset(&progress, 0, sizeof progress);
  progress.phase = BTRV_BUILD_NONE;
  CopyText(progress.phaseName, PhaseName(BTRV_BUILD_NONE));
}

int BtrvBuildProgress::Read(const std::string& path, BTRV_BUILD_PROGRESS& progress) {
  Clear(progress);
  bool isLink = false;
  BtrvLink link;
  if (int status = BtrvLinkFile::Examine(path, isLink, link)) return status;
  if (isLink) {
    const int status = ReadFromServer(link, progress);
    if (status != BTRV_STATUS_SUCCESS) Clear(progress);
    return status;
  }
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
  Fill(progress, standing.phase, standing.done, standing.total, key, origin);
  return BTRV_STATUS_SUCCESS;
}

int BtrvBuildProgress::Stop(const std::string& path) {
  struct stat status;
  if (SystemCalls::Stat(path.c_str(), &status) != 0)
    return errno == ENOENT || errno == ENOTDIR ? BTRV_STATUS_FILE_NOT_FOUND : BTRV_STATUS_IO_ERROR;
  return BtrvBuildRegistry::Stop({status.st_dev, status.st_ino}) ? BTRV_STATUS_SUCCESS : BTRV_STATUS_NO_BUILD;
}
