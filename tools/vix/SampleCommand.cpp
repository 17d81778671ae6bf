// vix sample: a sample dossier made from nothing, for trying the other commands.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tools/vix/Commands.h"
#include "tools/vix/SampleDossier.h"

// Makes its refusals before MakeFullSample writes data, so without --force a folder in use is left
// as it was. Each failure goes through out.Fail, whose result is the exit code.
int RunSample(const Output& out, const SampleRequest& request) {
  namespace fs = std::filesystem;
  std::error_code error;
  const std::string folder = fs::absolute(request.dir, error).lexically_normal().string();
  fs::create_directories(folder, error);
  // Tests the outcome instead of the result of create_directories, which is also false when the
  // folder already exists.
  if (!fs::is_directory(folder, error)) return out.Fail({kFailure, request.dir + ": cannot be made a folder"});
  if (!request.force && !fs::is_empty(folder, error)) {
    return out.Fail({kFailure, request.dir + " is not empty (--force replaces the sample's files in it)"});
  }
  const std::string catalogue = SharedCataloguePath(folder);
  // The catalogue lies outside the folder, so the emptiness test above does not cover it.
  if (!request.force && fs::exists(catalogue, error)) {
    return out.Fail({kFailure, catalogue + " exists in the folder above (--force replaces it)"});
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<SampleFile> made;
  std::string failure;
  if (!MakeFullSample(folder, {.records = request.records, .seed = request.seed, .cityKey = true}, made, failure)) {
    return out.Fail({kFailure, "the sample dossier cannot be made: " + failure});
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.2f s", seconds);
  out.Line("sample dossier " + folder + " (seed " + std::to_string(request.seed) + ", " + elapsed + "):");
  for (const SampleFile& file : made) {
    // Pads names to a column of 10, with at least one blank however long the name is: LINES gets 5
    // blanks, INVOICES gets 2.
    out.Line("  " + file.table + std::string(10 - std::min<std::size_t>(file.table.size(), 9), ' ') +
             std::to_string(file.records) + " records  " + file.path);
  }
  out.Line("try: vix keys " + request.dir + " CLIENTS");
  return kSuccess;
}
