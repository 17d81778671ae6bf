// Loading a dictionary file's text (parse, checks, objects) per megabyte, for dictionaries of
// 1,000 and 100,000 variables: the two figures are the same when loading is linear in the
// file's size. Peers in the same run: a document-tree parse of the same text (the JSON
// library's own speed), and a table whose 60,000 variables are skipped and all cover the
// same bytes (the overlap check's worst case for a pairwise search).
//
// Counter "s_per_MiB": seconds per MiB of text (bench/dictionary/load_ratios.py divides them).

#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/dictionary/DicoFileFormat.h"
#include "platform/dictionary/DicoLoader.h"

namespace {

constexpr int kVariablesPerTable = 100;
constexpr int kKeysPerTable = 5;

// Tables of 100 variables: 90 integers of 4 bytes side by side, and 10 skipped texts of 8
// bytes, each over two of them; 5 keys of two segments, one positional and one attached.
DicoModel Dictionary(int variables) {
  DicoModel model;
  std::uint32_t id = 1;
  for (int t = 0; t < variables / kVariablesPerTable; ++t) {
    DicoRubricSpec table;
    table.id = id++;
    table.isTable = true;
    table.name = "TABLE" + std::to_string(t);
    table.fileName = table.name + ".DAT";
    table.recordLength = 360;
    for (int v = 0; v < kVariablesPerTable; ++v) {
      DicoVariableSpec variable;
      variable.id = id++;
      variable.name = "VARIABLE" + std::to_string(v);
      const bool skipped = v >= 90;
      variable.offset = skipped ? (v - 90) * 8 : v * 4;
      variable.size = skipped ? 8 : 4;
      variable.type = skipped ? 0 : 1;
      variable.skipped = skipped;
      table.variables.push_back(variable);
    }
    for (int k = 0; k < kKeysPerTable; ++k) {
      DicoKeySpec key;
      key.id = id++;
      key.number = k;
      DicoSegmentSpec positional;
      positional.id = id++;
      positional.position = static_cast<std::uint32_t>(k * 4);
      positional.size = 4;
      DicoSegmentSpec attached;
      attached.id = id++;
      attached.attached = true;
      attached.variableId = table.variables[static_cast<std::size_t>(k + 10)].id;
      key.segments = {positional, attached};
      table.keys.push_back(key);
    }
    model.rubrics.push_back(std::move(table));
  }
  return model;
}

DicoModel CoveringSkippedVariables(int variables) {
  DicoModel model;
  DicoRubricSpec table;
  table.id = 1;
  table.isTable = true;
  table.name = "T";
  table.fileName = "T.DAT";
  table.recordLength = 100;
  for (int v = 0; v < variables; ++v) {
    DicoVariableSpec variable;
    variable.id = static_cast<std::uint32_t>(v + 2);
    variable.name = "V" + std::to_string(v);
    variable.size = 100;
    variable.skipped = true;
    table.variables.push_back(variable);
  }
  model.rubrics.push_back(std::move(table));
  return model;
}

void CountMegabytes(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["s_per_MiB"] = benchmark::Counter(static_cast<double>(text.size()) / (1 << 20),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void Load(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    std::unique_ptr<DicoContents> contents;
    std::string error;
    if (!LoadDictionaryText(text, nullptr, contents, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(contents);
  }
  CountMegabytes(state, text);
}

void BM_LoadDictionary(benchmark::State& state) {
  Load(state, WriteDictionaryText(Dictionary(static_cast<int>(state.range(0)))));
}
BENCHMARK(BM_LoadDictionary)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LoadCoveringSkippedVariables(benchmark::State& state) {
  Load(state, WriteDictionaryText(CoveringSkippedVariables(static_cast<int>(state.range(0)))));
}
BENCHMARK(BM_LoadCoveringSkippedVariables)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_PeerParseJsonTree(benchmark::State& state) {
  const std::string text = WriteDictionaryText(Dictionary(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  CountMegabytes(state, text);
}
BENCHMARK(BM_PeerParseJsonTree)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
