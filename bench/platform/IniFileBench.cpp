// Reading an INI file (VIniFile::Open for reading, then Close) against a plain read of the same
// file into memory (open, read to the end, close), for stamp files of 1, 4 and 15 MiB: the INI
// read's cost a MiB must stay the same at every size (bench/platform/ini_ratios.py).
//
// Counter "s_per_MiB": seconds per MiB of the file.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/utils/VIniFile.h"

namespace {

// A stamp file of about `mebibytes` MiB in the folder of TMPDIR, else /tmp, made once per size.
std::string StampFile(int mebibytes) {
  const char* folder = std::getenv("TMPDIR");
  const std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/platform-bench-" +
                           std::to_string(getpid()) + "-" + std::to_string(mebibytes) + ".ist";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string text = "[Stamp]\r\n";
  for (unsigned int line = 0; text.size() < (static_cast<std::size_t>(mebibytes) << 20) - 64; ++line)
    text += "NAME" + std::to_string(line) + ",CODE%%DM=2006-06-29T14:03:12Z\r\n";
  out << text;
  return path;
}

void CountMebibytes(benchmark::State& state, const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const double mebibytes = static_cast<double>(in.tellg()) / (1 << 20);
  state.counters["s_per_MiB"] = benchmark::Counter(mebibytes, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

void BM_IniRead(benchmark::State& state) {
  const std::string path = StampFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    VIniFile ini(path.c_str());
    if (!ini.Open(true, true)) state.SkipWithError("VIniFile::Open failed");
    benchmark::DoNotOptimize(ini.HasSection("Stamp"));
    ini.Close();
  }
  CountMebibytes(state, path);
  unlink(path.c_str());
}
BENCHMARK(BM_IniRead)->Arg(1)->Arg(4)->Arg(15)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
  const std::string path = StampFile(static_cast<int>(state.range(0)));
  std::string content;
  for (auto _ : state) {
    content.clear();
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) state.SkipWithError("open failed");
    char buffer[65536];
    for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;) content.append(buffer, got);
    close(descriptor);
    benchmark::DoNotOptimize(content.data());
  }
  CountMebibytes(state, path);
  unlink(path.c_str());
}
BENCHMARK(BM_PlainRead)->Arg(1)->Arg(4)->Arg(15)->Unit(benchmark::kMillisecond);

}  // namespace
