// vix builds: the key builds under way on the data files of a dossier, by any process on any
// machine, as the storage engine publishes them in each file (BuildProgress.h). A file named
// by several tables is listed once, under the first.
//
// The data files are the dictionary's tables'. While another process holds the dossier's
// folder alone, as the library's build of a file of more than 50000 records does for its whole
// length, no other process can open the dictionary: the files being indexed are then found by
// the index lock file that the library keeps beside each of them while it works on it, in the
// dossier's folder and the folder above (where the tables' files lie but for the common tables
// folder), and listed without the table's name or the key's text, which only the dictionary
// gives.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "platform/btrieve/btrbuffers.h"
#include "platform/dictionary/DDicoOpeners.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DVariable.h"
#include "sources/VIxBtrvFile.h"
#include "sources/VIxPath.h"
#include "sources/VIxUnresolvedName.h"
#include "sources/VIxVariableSpan.h"
#include "tools/vix/BuildProgress.h"
#include "tools/vix/Commands.h"
#include "tools/vix/Text.h"

namespace {

// The segment a key block stands for, named as the keys of a data file are read
// (VIxBtrvFile): the first variable that is not skipped holding the block's position, else the
// first skipped one, else a name that keeps the bytes' place (VIxUnresolvedName).
VIxSegment SegmentOfBlock(DRubricTable* table, const BTI_INDEX& block) {
  const unsigned int position = static_cast<unsigned int>(block.position) - 1;
  const bool descending = (block.flags & BTRV_KEY_DESCENDING) != 0;
  const bool caseInsensitive = (block.flags & BTRV_KEY_CASE_INSENSITIVE) != 0;
  unsigned long offset = 0;
  unsigned short element = 0;
  const DVariable* variable = VIxBtrvFile::GetVariable(table, position, offset, element);
  if (variable == nullptr) variable = VIxVariableSpan::SkippedHolding(table, position, element, offset);
  if (variable == nullptr) {
    return VIxSegment(VIxUnresolvedName::AtPosition(position, block.length), 0, 0, descending, caseInsensitive);
  }
  const unsigned short byteCount = block.length == variable->GetSize() ? 0 : block.length;
  return VIxSegment(variable->GetDDFName(), element, byteCount, descending, caseInsensitive);
}

// The index the build's key blocks describe, through the table's variables; the key's flags
// are its last block's, as the engine reads a key's.
VIxIndex IndexOfBuild(DRubricTable* table, const BuildProgress& build) {
  std::vector<BTI_INDEX> blocks(build.keyBlocks.size() / sizeof(BTI_INDEX));
  if (!blocks.empty()) std::memcpy(blocks.data(), build.keyBlocks.data(), blocks.size() * sizeof(BTI_INDEX));
  const std::uint16_t flags = blocks.empty() ? 0 : blocks.back().flags;
  VIxIndex index(static_cast<short>(build.keyNumber), false, (flags & BTRV_KEY_DUPLICATES) != 0,
                 (flags & BTRV_KEY_MODIFIABLE) != 0);
  for (const BTI_INDEX& block : blocks) index.Add(SegmentOfBlock(table, block));
  return index;
}

// A build found on one data file: its table and key's text when the dictionary could be read.
struct Found {
  std::optional<Chaine> table;  // in the code page
  std::string file;
  std::optional<VIxIndex> key;
  BuildProgress build;
};

void ListThroughDictionary(Dossier& dossier, std::vector<Found>& found) {
  std::set<std::string> seen;
  for (DRubricTable* table : dossier.Tables()) {
    Found one{table->GetDDFName(), DataFileOf(table), std::nullopt, {}};
    if (!seen.insert(one.file).second || !ReadBuildProgress(one.file, one.build)) continue;
    one.key = IndexOfBuild(table, one.build);
    found.push_back(std::move(one));
  }
}

// The files of `folder` that a lock file stands beside, in the order of their paths.
std::vector<std::string> FilesBesideLockFiles(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string path = entry->path().string();
    if (!entry->is_regular_file(error) || VIxPath::IsLockOrStampFileName(path.c_str())) continue;
    const std::string lockFile = static_cast<const char*>(VIxPath::LockFileOf(path.c_str()));
    if (std::filesystem::exists(lockFile, error)) files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  return files;
}

void ListBesideLockFiles(const std::string& dossierFolder, std::vector<Found>& found) {
  const std::filesystem::path folder(dossierFolder);
  std::vector<std::filesystem::path> folders = {folder};
  if (folder.has_parent_path() && folder.parent_path() != folder) folders.push_back(folder.parent_path());
  for (const std::filesystem::path& each : folders) {
    for (const std::string& file : FilesBesideLockFiles(each)) {
      Found one{std::nullopt, file, std::nullopt, {}};
      if (ReadBuildProgress(file, one.build)) found.push_back(std::move(one));
    }
  }
}

Json CountJson(const BuildProgress& build, std::uint64_t value) {
  return build.counted ? Json::Number(static_cast<std::int64_t>(value)) : Json();
}

Json BuildJson(const Found& found) {
  const BuildProgress& build = found.build;
  return Json::Object()
      .Set("table", found.table ? Json::String(Utf8Of(*found.table)) : Json())
      .Set("file", Json::String(found.file))
      .Set("key", found.key ? Json::String(Utf8Of(found.key->Encode())) : Json())
      .Set("key_number", Json::Number(std::int64_t{build.keyNumber}))
      .Set("phase", Json::String(build.phaseName))
      .Set("done", CountJson(build, build.done))
      .Set("total", CountJson(build, build.total))
      .Set("machine", Json::String(Utf8Of(build.machine)))
      .Set("user", Json::String(Utf8Of(build.user)))
      .Set("started", TimeJson(build.started));
}

std::string BuildLine(const Found& found) {
  const BuildProgress& build = found.build;
  const std::string table = found.table ? TerminalOf(*found.table) : "-";
  const std::string key = found.key ? " " + Padded(TerminalOf(found.key->Encode()), 22) : "";
  return Padded(table, 10) + "key " + std::to_string(build.keyNumber) + key + "  " + ProgressText(build) + ", by " +
         TerminalOf(build.machine) + ", user " + TerminalOf(build.user) + ", since " + TimeText(build.started) +
         "  (" + found.file + ")";
}

}  // namespace

int RunBuilds(const Output& out, const std::string& dir) {
  Dossier dossier;
  Failure failure;
  std::vector<Found> found;
  std::vector<DDicoOpener> holders;
  if (dossier.Open(dir, failure)) {
    ListThroughDictionary(dossier, found);
  } else {
    // Open fails while others hold the folder alone: their opener records say who.
    if (!DDicoOpeners::List(dossier.Folder().c_str(), holders) || holders.empty()) return out.Fail(failure);
    ListBesideLockFiles(dossier.Folder(), found);
  }
  Json heldBy = holders.empty() ? Json() : Json::Array();
  for (const DDicoOpener& holder : holders) heldBy.Push(OpenerJson(holder));
  if (out.IsJson()) {
    Json list = Json::Array();
    for (const Found& each : found) list.Push(BuildJson(each));
    out.Document(Json::Object().Set("builds", list).Set("folder_held_by", heldBy));
    return kSuccess;
  }
  for (const DDicoOpener& holder : holders) {
    out.Line("the dossier is held alone by process " + std::to_string(holder.processId) + " of " +
             TerminalOf(holder.machine) + ", user " + TerminalOf(holder.user) + ", since " + TimeText(holder.since) +
             ": its dictionary cannot be read meanwhile; the data files beside an index lock file, in its folder "
             "and the one above, were read without it (no table names, no key texts)");
  }
  for (const Found& each : found) out.Line(BuildLine(each));
  if (found.empty()) out.Line("no key build under way on the dossier's data files");
  return kSuccess;
}
