/*
 * Collects calls into a DicoModel in memory and turns it into a dictionary file in Save. A table
 * must be added before its variables and keys, and a key before its segments, since each call
 * looks up the identifier that an earlier one returned. The Add calls share one identifier counter
 * in Location, which also keeps the position of each table and key in the model. A bad call does
 * not stop the building: its message stays in firstError, and Save refuses to write while there is
 * one.
 */
#include "platform/dictionary/DDicoBuilder.h"

#include <limits>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/dictionary/DicoChecks.h"
#include "platform/dictionary/DicoFileFormat.h"
#include "platform/dictionary/DicoModel.h"
#include "platform/dictionary/DossierPath.h"
#include "platform/win32/AtomicFileWrite.h"
#include "platform/dictionary/DDicoHandler.h"

// Objects are found by position, which holds however the model's lists grow, as the builder only
// appends to them. After AddTable, AddRubric, AddTable the identifiers are 1, 2, 3 and tables maps
// 1 to 0 and 3 to 2; the plain rubric is left out, so AddVariable and AddKey refuse it.
struct DDicoBuilder::Location {
  std::unordered_map<unsigned long, std::size_t> tables;                        // identifier: rubric
  std::unordered_map<unsigned long, std::pair<std::size_t, std::size_t>> keys;  // identifier: rubric, key
  unsigned long nextIdentifier = 1;
  std::string firstError;  // the first bad call, reported by Save
};

namespace {

// Values beyond 32 bits cannot be written to the file: they are reported by Save.
std::uint32_t Narrow(unsigned long value, const char* what, std::string& firstError) {
  // An earlier error is kept, so the message names the first cause. The cut value still enters the
  // model (4294967296 becomes 0 where unsigned long has 64 bits), but the recorded message keeps
  // Save from writing it.
  if (value > std::numeric_limits<std::uint32_t>::max() && firstError.empty())
    firstError = std::string(what) + " " + std::to_string(value) + " is out of range";
  return static_cast<std::uint32_t>(value);
}

std::string TextOf(const char* text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace

DDicoBuilder::DDicoBuilder() : m_pModel(std::make_unique<DicoModel>()), m_pLocations(std::make_unique<Location>()) {}
DDicoBuilder::~DDicoBuilder() = default;

unsigned long DDicoBuilder::AddTable(const char* name, const char* fileName, unsigned long recordLength,
                                     DWORD flags) {
  DicoRubricSpec table;
  table.id = static_cast<std::uint32_t>(m_pLocations->nextIdentifier++);
  table.isTable = true;
  table.name = TextOf(name);
  table.fileName = TextOf(fileName);
  table.flags = flags;
  table.recordLength = Narrow(recordLength, "record length", m_pLocations->firstError);
  // Must come before the push_back: the size at this moment is the index the new table will have.
  m_pLocations->tables.emplace(table.id, m_pModel->rubrics.size());
  m_pModel->rubrics.push_back(std::move(table));
  return m_pModel->rubrics.back().id;
}

unsigned long DDicoBuilder::AddRubric(const char* name) {
  DicoRubricSpec rubric;
  rubric.id = static_cast<std::uint32_t>(m_pLocations->nextIdentifier++);
  rubric.name = TextOf(name);
  m_pModel->rubrics.push_back(std::move(rubric));
  return m_pModel->rubrics.back().id;
}

unsigned long DDicoBuilder::AddVariable(unsigned long table, const Variable& variable) {
  const auto found = m_pLocations->tables.find(table);
  std::string& firstError = m_pLocations->firstError;
  // Returns before an identifier is drawn, so a refused call leaves no gap: if the last object got
  // 4, the next accepted one gets 5.
  if (found == m_pLocations->tables.end()) {
    if (firstError.empty()) firstError = "AddVariable: " + std::to_string(table) + " is not a table of the builder";
    return 0;
  }
  DicoVariableSpec spec;
  spec.id = static_cast<std::uint32_t>(m_pLocations->nextIdentifier++);
  spec.name = TextOf(variable.name);
  spec.offset = Narrow(variable.offset, "offset", firstError);
  spec.size = Narrow(variable.size, "size", firstError);
  spec.count = variable.count;
  spec.type = variable.type;
  spec.skipped = variable.skipped;
  spec.customKey = variable.customKey;
  m_pModel->rubrics[found->second].variables.push_back(std::move(spec));
  return m_pModel->rubrics[found->second].variables.back().id;
}

unsigned long DDicoBuilder::AddKey(unsigned long table, int number, WORD flags) {
  const auto found = m_pLocations->tables.find(table);
  if (found == m_pLocations->tables.end()) {
    if (m_pLocations->firstError.empty())
      m_pLocations->firstError = "AddKey: " + std::to_string(table) + " is not a table of the builder";
    return 0;
  }
  DicoKeySpec key;
  key.id = static_cast<std::uint32_t>(m_pLocations->nextIdentifier++);
  key.number = number;
  key.flags = flags;
  auto& keys = m_pModel->rubrics[found->second].keys;
  // Both numbers are positions, taken before the key is appended: the second key of the rubric at
  // position 2 is stored as (2, 1).
  m_pLocations->keys.emplace(key.id, std::make_pair(found->second, keys.size()));
  keys.push_back(std::move(key));
  return keys.back().id;
}

unsigned long DDicoBuilder::AddSegment(unsigned long key, const Segment& segment) {
  // The ranges are tested before the key is looked up, so a call with both an oversized value and
  // an unknown key is reported for the value.
  DicoSegmentSpec spec;
  spec.position = Narrow(segment.position, "position", m_pLocations->firstError);
  spec.size = Narrow(segment.size, "size", m_pLocations->firstError);
  spec.flags = segment.flags;
  return AddSegmentSpec(key, spec);
}

unsigned long DDicoBuilder::AddSegment(unsigned long key, const AttachedSegment& segment) {
  DicoSegmentSpec spec;
  spec.attached = true;
  // The variable is stored by identifier and not looked up here; an unknown one does not make this
  // call return 0.
  spec.variableId = Narrow(segment.variable, "variable", m_pLocations->firstError);
  spec.element = segment.element;
  spec.size = Narrow(segment.size, "size", m_pLocations->firstError);
  spec.flags = segment.flags;
  return AddSegmentSpec(key, spec);
}

unsigned long DDicoBuilder::AddSegmentSpec(unsigned long key, DicoSegmentSpec& spec) {
  const auto found = m_pLocations->keys.find(key);
  if (found == m_pLocations->keys.end()) {
    if (m_pLocations->firstError.empty())
      m_pLocations->firstError = "AddSegment: " + std::to_string(key) + " is not a key of the builder";
    return 0;
  }
  spec.id = static_cast<std::uint32_t>(m_pLocations->nextIdentifier++);
  m_pModel->rubrics[found->second.first].keys[found->second.second].segments.push_back(spec);
  return spec.id;
}

bool DDicoBuilder::Save(const char* folder, Chaine* error) const {
  // Starting from the first bad call makes message.empty() below fail at once, before the folder
  // is resolved. Since firstError is not cleared, each later Save of this builder fails too.
  std::string message = m_pLocations->firstError;
  try {
    DossierPath where;
    DicoModel reread;
    // The model is turned into text and read back so that it goes through the reading and checking
    // of a file's content. What reaches the disk is written from reread, not from this text,
    // because the sizes are filled in there. The file is written last in the chain, so a failure
    // in an earlier step leaves the folder's file alone.
    const std::string text = WriteDictionaryText(*m_pModel);
    // An attached segment of size 0 takes its variable's size: the file says so explicitly.
    const bool saved = message.empty() && where.Resolve(folder, DDicoHandler::kFileName, message) &&
                       ReadDictionaryText(text, reread, message) && CheckDictionary(reread, message) &&
                       WriteFileAtomically(where.File(), WriteDictionaryText(reread), message);
    if (!saved && error != nullptr) *error = Chaine(message.c_str());
    return saved;
  } catch (const std::bad_alloc&) {
    if (error != nullptr) *error = "not enough memory to save the dictionary";
    return false;
  }
}
