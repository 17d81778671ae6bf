// Dictionary files shaped to cost time or memory: each is refused or loaded, in a process of
// its own whose peak memory is compared with the file's size.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dictionary/DDicoHandler.h"
#include "tests/dictionary/DictionaryTestSupport.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Peak memory of a load: at most this many times the file's size, plus the slack below. A
// document tree of small values costs some 60 times the text; the loader keeps the text, the
// model and the dictionary's objects. Sanitizers add memory of their own to every allocation
// (red zones, quarantine, shadow), so the bound is checked in builds without them only.
constexpr std::size_t kMemoryPerFileByte = 16;
constexpr std::size_t kMemorySlack = 32u << 20;
// Millions of JSON values: a reading whose cost grows faster than the file's size does not end
// within the test's time. The sanitizers slow the parser tenfold: their builds, which look for
// memory faults, read smaller files.
constexpr std::size_t kHostileFileSize = kSanitized ? 1u << 20 : 4u << 20;
constexpr std::size_t kCoveringVariables = kSanitized ? 15000 : 60000;
// A load takes well under a second here, some seconds under the sanitizers.
constexpr int kAnswerMilliseconds = 120000;

// The peak resident memory of this process's address space (VmHWM), in kilobytes. Unlike
// getrusage's peak, which a process keeps across exec from the parent it was forked from, it
// starts afresh with the child's own program.
long PeakResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// "open-measured": opens the dictionary of the folder in args[0] and tells the parent how
// much its peak memory grew, in kilobytes, then "opened" or "refused: <message>".
int OpenMeasuredRole(const std::vector<std::string>& args) {
  const long before = PeakResidentKilobytes();
  DDicoHandler handler;
  Chaine error;
  const bool opened = args.size() == 1 && handler.Open(args[0].c_str(), &error);
  const long grown = PeakResidentKilobytes() - before;
  TellParent(std::to_string(grown) + (opened ? " opened" : " refused: " + std::string(error)));
  return 0;
}

const bool kOpenMeasuredRole = RegisterChildRole("open-measured", &OpenMeasuredRole);

const std::string kHeader = R"({"format": "vormakdico", "version": 1, "rubrics": [)";

// Items made by item(i) for i = 1, 2, ..., joined by commas, until they fill bytes.
template <class Item>
std::string Repeated(std::size_t bytes, Item item) {
  std::string text;
  for (std::size_t i = 1; text.size() < bytes; ++i) {
    if (i > 1) text += ',';
    text += item(i);
  }
  return text;
}

std::string Rubrics(std::size_t bytes, const char* rubric) {
  return kHeader + Repeated(bytes, [&](std::size_t) { return std::string(rubric); }) + "]}";
}

std::string PlainRubrics(std::size_t bytes) {
  return kHeader +
         Repeated(bytes,
                  [](std::size_t i) {
                    const std::string n = std::to_string(i);
                    return R"({"kind": "rubric", "id": )" + n + R"(, "name": "R)" + n + R"("})";
                  }) +
         "]}";
}

// One table whose variables are all skipped and all cover the same bytes.
std::string CoveringSkippedVariables(std::size_t count) {
  std::string variables;
  for (std::size_t i = 1; i <= count; ++i) {
    if (i > 1) variables += ',';
    const std::string n = std::to_string(i + 1);
    variables += R"({"id": )" + n + R"(, "name": "V)" + n +
                 R"(", "offset": 0, "size": 100, "type": 0, "skipped": true})";
  }
  return kHeader +
         R"({"kind": "table", "id": 1, "name": "T", "file": "T.DAT", "recordLength": 100, "variables": [)" +
         variables + "]}]}";
}

struct HostileFile {
  const char* what;
  std::string text;
  std::string outcome;  // "opened", or a fragment of the refusal
};

TEST(HostileDictionaryFile, IsRefusedOrLoadedInTimeAndMemoryInProportionToItsSize) {
  const std::vector<HostileFile> cases = {
      {"empty rubrics", Rubrics(kHostileFileSize, "{}"), "rubric #1: missing member \"kind\""},
      {"empty arrays for rubrics", Rubrics(kHostileFileSize, "[]"), "rubric #1: must be a JSON object"},
      {"a top array of empty arrays", "[" + Repeated(kHostileFileSize, [](std::size_t) { return "[]"; }) + "]",
       "the top object: must be a JSON object"},
      {"rubrics that are no tables", PlainRubrics(kHostileFileSize), "opened"},
      {"skipped variables that cover each other", CoveringSkippedVariables(kCoveringVariables), "opened"},
  };
  for (const auto& hostile : cases) {
    ScratchFolder folder;
    WriteWholeFile(folder.File(DDicoHandler::kFileName), hostile.text);
    ChildProcess child;
    ASSERT_TRUE(child.Start("open-measured", {folder.Path()})) << hostile.what;
    const std::string line = child.ReadLine(kAnswerMilliseconds);
    if (line.empty()) child.Kill();
    EXPECT_EQ(child.Wait(), 0) << hostile.what;
    const std::size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << hostile.what << ": no answer within " << kAnswerMilliseconds << " ms";
    const std::string outcome = line.substr(space + 1);
    if (hostile.outcome == "opened") {
      EXPECT_EQ(outcome, "opened") << hostile.what;
    } else {
      EXPECT_EQ(outcome.rfind("refused: ", 0), 0u) << hostile.what << ": " << outcome;
      EXPECT_NE(outcome.find(hostile.outcome), std::string::npos) << hostile.what << ": " << outcome;
    }
    const std::size_t grownBytes = std::stoul(line.substr(0, space)) * 1024;
    if (!kSanitized) {
      EXPECT_LE(grownBytes, kMemoryPerFileByte * hostile.text.size() + kMemorySlack)
          << hostile.what << ": " << hostile.text.size() << " bytes";
    }
  }
}

}  // namespace
