/*
 * Gives the commands their shared ground: an Output that sends results to standard output and
 * failures to standard error, and a Dossier that opens a folder's dictionary and looks up tables
 * and indexes in it. A command opens the Dossier first, then takes table pointers from it and may
 * check an index text against one. Checks that fail fill a Failure, which Output::Fail prints and
 * turns into the exit status.
 */
#include "tools/vix/Command.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "foundation/VTimeZone.h"
#include "platform/dictionary/DDico.h"
#include "platform/dictionary/DDicoOpeners.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DVariable.h"
#include "sources/VIxBtrvFile.h"
#include "tools/vix/Text.h"

// JSON output is never coloured, even on a terminal, so escape codes cannot get into the document.
Output::Output(bool json, std::string indent)
    : json_(json), colours_(!json && ColoursWanted(STDOUT_FILENO)), indent_(std::move(indent)) {}

void Output::Document(const Json& document) const {
  std::printf("%s\n", document.Write(IsTerminal(STDOUT_FILENO)).c_str());
  std::fflush(stdout);
}

void Output::Line(const std::string& text) const { std::printf("%s%s\n", indent_.c_str(), text.c_str()); }

// Standard output is flushed first, so that lines already printed come before the message when
// both streams go to the same place.
int Output::Fail(const Failure& failure) const {
  std::fflush(stdout);
  std::fprintf(stderr, "vix: %s\n", failure.message.c_str());
  if (json_) Document(Json::Object().Set("error", Json::String(failure.message)));
  return failure.status;
}

std::string Output::Paint(const std::string& text, const char* colour) const {
  return colours_ ? std::string("\x1b[") + colour + "m" + text + "\x1b[0m" : text;
}

bool Dossier::Open(const std::string& folder, Failure& failure) {
  std::error_code ignored;
  // Set before anything can fail: RunBuilds reads Folder() after a failed Open to find who holds
  // the dossier. Normalising works on the text alone, so "/w/a/../d" becomes "/w/d".
  folder_ = std::filesystem::absolute(folder, ignored).lexically_normal().string();
  Chaine error;
  if (!std::filesystem::is_directory(folder_, ignored)) {
    failure = {kFailure, folder + ": no such dossier folder"};
    return false;
  }
  if (!handler_.Open(folder_.c_str(), &error)) {
    failure = {kFailure, "the dossier cannot be opened: " + TerminalOf(error)};
    return false;
  }
  return true;
}

std::vector<DRubricTable*> Dossier::Tables() {
  std::vector<DRubricTable*> tables;
  // The walk keeps its position in the dictionary between calls (1 starts it, 0 goes on), so the
  // lock spans the whole loop.
  handler_.Lock(1);
  for (DRubric* rubric = handler_.m_Dico.EnumRubrics(1); rubric != nullptr;
       rubric = handler_.m_Dico.EnumRubrics(0)) {
    if (auto* table = dynamic_cast<DRubricTable*>(rubric)) tables.push_back(table);
  }
  handler_.UnLock(1);
  return tables;
}

DRubricTable* Dossier::Table(const std::string& name, Failure& failure) {
  // A rubric of another kind fails the cast and is reported just like a missing name.
  auto* table = dynamic_cast<DRubricTable*>(handler_.m_Dico.FindRubric(CodePageOf(name)));
  if (table == nullptr) failure = {kFailure, "the dossier has no table " + name};
  return table;
}

bool Dossier::Request(DRubricTable* table, const std::string& text, VIxIndex& index, Failure& failure) {
  // The caller's index is replaced before the checks, so after a failure it must not be used.
  index = VIxIndex(false, false);
  index.Decode(CodePageOf(text));
  if (index.Count() == 0) {
    failure = {kUsage, "the index text \"" + text + "\" names no variable"};
    return false;
  }
  for (unsigned int i = 0; i < index.Count(); ++i) {
    const VIxSegment& segment = index.FromPos(i);
    const DVariable* variable = table->FindVariable(segment.Variable());
    if (variable == nullptr) {
      failure = {kUsage, "the index text \"" + text + "\" names " + TerminalOf(segment.Variable()) +
                             ", which is no variable of table " + TerminalOf(table->GetDDFName())};
      return false;
    }
    // Elements count from 0: a variable of 3 elements accepts 0 to 2.
    if (segment.VarIndex() >= variable->GetCount()) {
      failure = {kUsage, "the index text \"" + text + "\" names element " + std::to_string(segment.VarIndex()) +
                             " of " + TerminalOf(segment.Variable()) + ", which has " +
                             std::to_string(variable->GetCount()) + " element(s)"};
      return false;
    }
  }
  return true;
}

std::string Padded(std::string text, std::size_t width) {
  // Counts bytes, not characters, and never cuts: a text already wider than the column pushes the
  // rest along.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string TableName(DRubricTable* table) { return Utf8Of(table->GetDDFName()); }

std::string DataFileOf(DRubricTable* table) {
  return static_cast<const char*>(VIxBtrvFile(table, "", "").PathName());
}

Json OpenerJson(const DDicoOpener& opener) {
  return Json::Object()
      .Set("machine", Json::String(Utf8Of(opener.machine)))
      .Set("user", Json::String(Utf8Of(opener.user)))
      .Set("pid", Json::Number(static_cast<std::int64_t>(opener.processId)))
      .Set("since", TimeJson(opener.since));
}

VTimeStamp Now() {
  VTimeStamp now;
  now.Set(VTimeStamp::eNow);
  return now;
}

VTimeStamp TimeOfUnixSeconds(std::int64_t seconds, long nanoseconds) {
  VTimeStamp when;
  when.SetCount(VTimeStamp::DayNumber(1970, 1, 1), VTimeStamp::eDay);
  when.AddCount(seconds, VTimeStamp::eSecond);
  // A tick is 100 ns, so 1550 ns adds 15 ticks and the remainder is dropped.
  when.AddCount(nanoseconds / 100, VTimeStamp::eTick);
  return when;
}

std::string TimeText(VTimeStamp stamp) {
  if (stamp.IsNull()) return "-";
  return static_cast<const char*>(stamp.FormatIso8601(VTimeZone(VTimeZone::kUtcId)));
}

// Tests for null itself, so that the "-" of TimeText never reaches a JSON document.
Json TimeJson(VTimeStamp stamp) { return stamp.IsNull() ? Json() : Json::String(TimeText(stamp)); }
