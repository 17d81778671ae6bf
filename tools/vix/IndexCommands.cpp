// vix get, drop and drop-all: requests through a VIxIndexer, as an application makes them.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "indexing/VIxINotify.h"
#include "indexing/VIxIndexer.h"
#include "indexing/VIxManager.h"
#include "model/VIxError.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DVariable.h"
#include "sources/VIxBtrvFile.h"
#include "tools/vix/Commands.h"
#include "tools/vix/StatusLine.h"
#include "tools/vix/Text.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the loop calls Notify while a key is built.
constexpr auto kNotifyPeriod = std::chrono::milliseconds(20);

// The outcome of one request, and where it arrived: inside Get or inside Notify.
class Outcome : public VIxINotify {
 public:
  void OnDone(const VIxIndex& index) override {
    key = index;
    answeredIn = place;
  }
  void OnError(const VIxError& failure) override {
    error = failure;
    answeredIn = place;
  }
  bool Arrived() const { return answeredIn != nullptr; }

  const char* place = "Get";
  const char* answeredIn = nullptr;
  std::optional<VIxIndex> key;
  std::optional<VIxError> error;
};

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The application's loop: Notify until the outcome arrives, the status line redrawn meanwhile.
void AwaitOutcome(const Outcome& outcome, DRubricTable* table, const std::string& index, Clock::time_point start) {
  StatusLine line(STDERR_FILENO);
  const std::string file = DataFileOf(table);
  const unsigned long records = line.IsShown() ? VIxBtrvFile(table, "", "").GetRecordCount() : 0;
  VIxManager& manager = VIxManager::Default();
  while (!outcome.Arrived() && manager.IsRunning()) {
    if (line.IsDue()) line.Show(BuildStatus(line, index, file, records, SecondsSince(start), &ReadBuildProgress));
    std::this_thread::sleep_for(kNotifyPeriod);
    manager.Notify();
  }
}

// Withdraws the indexer and lets the background work of this process end: a task not begun is
// dropped, one the worker has begun runs to its end. The dictionary's objects, which the
// worker reads, must outlive it.
void Withdraw(VIxIndexer& indexer) {
  indexer.Ignore();
  VIxManager& manager = VIxManager::Default();
  while (manager.IsRunning()) {
    std::this_thread::sleep_for(kNotifyPeriod);
    manager.Notify();
  }
}

Json ErrorFields(Json document, const VIxError& error) {
  return document.Set("code", Json::Number(std::int64_t{error.Code()}))
      .Set("status", Json::Number(std::int64_t{error.BtrvErr()}))
      .Set("message", error.Code() == VIxError::eNoError ? Json() : Json::String(Utf8Of(error.Msg())));
}

// The outcome of a drop: its document, or its text; 1 when the library reports an error.
int ReportDrop(const Output& out, const VIxError& error, const std::string& what) {
  if (out.IsJson()) out.Document(ErrorFields(Json::Object(), error));
  if (error.Code() == VIxError::eNoError) {
    if (!out.IsJson()) out.Line(what + ": done");
    return kSuccess;
  }
  std::fprintf(stderr, "vix: %s: code %d, status %d: %s\n", what.c_str(), static_cast<int>(error.Code()),
               error.BtrvErr(), TerminalOf(error.Msg()).c_str());
  return kFailure;
}

// The custom key number of each variable of the table, in order.
std::vector<std::int8_t> CustomKeyNumbers(DRubricTable* table) {
  std::vector<std::int8_t> numbers;
  table->m_pHandler->Lock(1);
  for (DVariable* variable = table->GetFirstVariable(); variable != nullptr; variable = table->GetNextVariable()) {
    numbers.push_back(variable->m_nKeyNumber);
  }
  table->m_pHandler->UnLock(1);
  return numbers;
}

struct Request {
  Dossier dossier;
  DRubricTable* table = nullptr;
  VIxIndex index;

  bool Open(const std::string& dir, const std::string& name, const std::string* text, Failure& failure) {
    return dossier.Open(dir, failure) && (table = dossier.Table(name, failure)) != nullptr &&
           (text == nullptr || dossier.Request(table, *text, index, failure));
  }
};

// What the outcome says, for the terminal: the key and where it was answered, or the error on
// standard error.
void Report(const Output& out, const Outcome& outcome, double seconds) {
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.3f s", seconds);
  if (outcome.error) {
    std::fprintf(stderr, "vix: code %d, status %d: %s\n", static_cast<int>(outcome.error->Code()),
                 outcome.error->BtrvErr(), TerminalOf(outcome.error->Msg()).c_str());
    return;
  }
  if (out.IsJson()) return;
  if (outcome.key) {
    out.Line("key " + std::to_string(outcome.key->KeyNumber()) + " " + TerminalOf(outcome.key->Encode()) +
             (std::string(outcome.answeredIn) == "Get" ? ", answered at once (inside Get)"
                                                       : ", built in the background (delivered by Notify)") +
             " after " + elapsed);
  } else {
    out.Line(
        "queued for a background build; not awaited (--no-wait): the request is withdrawn now, and a build "
        "the worker has begun ends before vix does");
  }
}

}  // namespace

int RunGet(const Output& out, const std::string& dir, const std::string& name, const std::string& text,
           bool noWait) {
  Request request;
  Failure failure;
  if (!request.Open(dir, name, &text, failure)) return out.Fail(failure);
  Outcome outcome;
  VIxIndexer indexer(&outcome, request.table, "", "");
  const Clock::time_point start = Clock::now();
  indexer.Get(request.index);
  outcome.place = "Notify";
  if (!outcome.Arrived() && !noWait) {
    AwaitOutcome(outcome, request.table, TerminalOf(request.index.Encode()), start);
  }
  const double seconds = SecondsSince(start);
  if (!outcome.Arrived() && !noWait) {
    Withdraw(indexer);
    return out.Fail({kFailure, "the request ended without an outcome"});
  }

  Json document = Json::Object();
  if (outcome.error) {
    document = ErrorFields(document, *outcome.error).Set("key", Json()).Set("text", Json());
  } else if (outcome.key) {
    document = ErrorFields(document, VIxError(VIxError::eNoError, 0))
                   .Set("key", Json::Number(std::int64_t{outcome.key->KeyNumber()}))
                   .Set("text", Json::String(Utf8Of(outcome.key->Encode())));
  } else {
    document.Set("code", Json()).Set("status", Json()).Set("key", Json()).Set("text", Json()).Set("message", Json());
  }
  document.Set("seconds", Json::Number(seconds))
      .Set("answered_in", outcome.answeredIn != nullptr ? Json::String(outcome.answeredIn) : Json())
      .Set("state", Json::String(outcome.Arrived() ? "done" : "queued"));
  if (out.IsJson()) out.Document(document);
  Report(out, outcome, seconds);
  std::fflush(stdout);
  std::fflush(stderr);
  Withdraw(indexer);
  return outcome.error ? kFailure : kSuccess;
}

int RunDrop(const Output& out, const std::string& dir, const std::string& name, const std::string& text) {
  Request request;
  Failure failure;
  if (!request.Open(dir, name, &text, failure)) return out.Fail(failure);
  Outcome unused;
  VIxIndexer indexer(&unused, request.table, "", "");
  return ReportDrop(out, indexer.Drop(request.index), "drop " + TerminalOf(request.index.Encode()));
}

int RunDropAll(const Output& out, const std::string& dir, const std::string& name) {
  Request request;
  Failure failure;
  if (!request.Open(dir, name, nullptr, failure)) return out.Fail(failure);
  Outcome unused;
  VIxIndexer indexer(&unused, request.table, "", "");
  const std::vector<std::int8_t> before = CustomKeyNumbers(request.table);
  const VIxError error = indexer.DropAll();
  // DropAll forgets the dropped keys' numbers in the table's variables, in memory: the
  // dictionary file keeps them unless it is saved.
  Chaine saveError;
  if (error.Code() == VIxError::eNoError && CustomKeyNumbers(request.table) != before &&
      !request.dossier.Handler().Save(&saveError)) {
    return out.Fail(
        {kFailure, "the keys are dropped, but the dictionary cannot be saved: " + TerminalOf(saveError)});
  }
  return ReportDrop(out, error, "drop-all " + name);
}
