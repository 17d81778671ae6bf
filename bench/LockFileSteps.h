#pragma once
// The steps of a lock file's life, for the benchmarks that time the lock against them: through
// the file stand-ins, as VIxLock takes the file, writes its names and releases it, and by bare
// POSIX calls without any exclusion. A step that cannot open the file skips the benchmark with
// an error and returns so; the caller then leaves its loop. Header only.

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Handles.h"

// Opens the lock file as Lock does: INVALID_HANDLE_VALUE when refused.
inline HANDLE TakeLockFile(const std::string& path, benchmark::State& state) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (file == INVALID_HANDLE_VALUE) state.SkipWithError("CreateFileA failed");
  return file;
}

// Writes `text` as the file's whole content, as Lock does, then closes and deletes the file, as
// the last Unlock does.
inline void WriteAndRelease(HANDLE file, const std::string& path, std::string_view text) {
  DWORD written = 0;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  SetEndOfFile(file);
  CloseHandle(file);
  DeleteFileA(path.c_str());
}

// The bare cycle's first half: create or truncate the file, write `text`, close. False when the
// file cannot be opened.
inline bool CreateWithText(const std::string& path, std::string_view text, benchmark::State& state) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    state.SkipWithError("open failed");
    return false;
  }
  benchmark::DoNotOptimize(write(descriptor, text.data(), text.size()));
  close(descriptor);
  return true;
}
