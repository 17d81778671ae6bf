// The cost of the lock file cycle through the file stand-ins against the same cycle of bare
// system calls without any lock, on the same file system (the folder of TMPDIR, else /tmp),
// and the cost of truncating an empty file against leaving it alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/LockFileSteps.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Handles.h"

namespace {

const char kNames[] = "MACHINE=PC07\r\nUSER=martin\r\n";

std::string BenchFile(const char* name) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr ? folder : "/tmp") + "/platform-bench-" + std::to_string(getpid()) + "-" +
         name;
}

// Take, write the names, release, delete: the lock file's whole life through the stand-ins.
void BM_LockCycleThroughStandIns(benchmark::State& state) {
  const std::string path = BenchFile("CLIENT.ilk");
  for (auto _ : state) {
    HANDLE lock = TakeLockFile(path, state);
    if (lock == INVALID_HANDLE_VALUE) break;
    WriteAndRelease(lock, path, kNames);
  }
}
BENCHMARK(BM_LockCycleThroughStandIns);

// The same cycle without any exclusion: create or truncate, write, close, unlink.
void BM_LockCycleBareSystemCalls(benchmark::State& state) {
  const std::string path = BenchFile("bare.ilk");
  for (auto _ : state) {
    if (!CreateWithText(path, kNames, state)) break;
    unlink(path.c_str());
  }
}
BENCHMARK(BM_LockCycleBareSystemCalls);

// The floor of any release that deletes under the lock: the file must still be open when it
// is unlinked, which some file systems journal twice (orphan list in, and out at the close).
void BM_LockCycleBareSystemCallsUnlinkingWhileOpen(benchmark::State& state) {
  const std::string path = BenchFile("bare-open.ilk");
  for (auto _ : state) {
    if (!CreateWithText(path, kNames, state)) break;
    const int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    unlink(path.c_str());
    close(descriptor);
  }
}
BENCHMARK(BM_LockCycleBareSystemCallsUnlinkingWhileOpen);

// A lock file left behind empty, taken over with truncation at every open...
void BM_OpenEmptyFileTruncating(benchmark::State& state) {
  const std::string path = BenchFile("empty-truncated");
  close(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  for (auto _ : state) close(open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  unlink(path.c_str());
}
BENCHMARK(BM_OpenEmptyFileTruncating);

// ...and without it, as the stand-ins do for a file without content.
void BM_OpenEmptyFileWithoutTruncating(benchmark::State& state) {
  const std::string path = BenchFile("empty-kept");
  close(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  for (auto _ : state) close(open(path.c_str(), O_WRONLY | O_CLOEXEC));
  unlink(path.c_str());
}
BENCHMARK(BM_OpenEmptyFileWithoutTruncating);

// A file with content, truncated at open (the content is written again each time).
void BM_OpenFileWithContentTruncating(benchmark::State& state) {
  const std::string path = BenchFile("full-truncated");
  for (auto _ : state) {
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    benchmark::DoNotOptimize(write(descriptor, kNames, sizeof kNames - 1));
    close(descriptor);
    close(open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  }
  unlink(path.c_str());
}
BENCHMARK(BM_OpenFileWithContentTruncating);

// The stand-ins' CREATE_ALWAYS on an existing empty file: locked, not truncated.
void BM_CreateAlwaysOnEmptyFile(benchmark::State& state) {
  const std::string path = BenchFile("empty-create-always");
  close(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  for (auto _ : state)
    CloseHandle(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
  unlink(path.c_str());
}
BENCHMARK(BM_CreateAlwaysOnEmptyFile);

}  // namespace
