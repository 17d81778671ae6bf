/*
 * Builds the object graph of a dictionary in one pass over the model, and reads it back in the
 * same order. Each new object first goes through Adopt into contents.objects, which owns it; the
 * sibling chains, vectors and name maps hold plain pointers to it. A table's variables are built
 * before its keys, because an attached segment finds its variable by index in the table's vector.
 * On the way back, rubrics, variables and keys are read from vectors, and segments from the key's
 * child chain.
 */
#include "platform/dictionary/DicoAssembler.h"

#include <cassert>

#include "platform/dictionary/FoldedText.h"
#include "platform/dictionary/DKey.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DSegmentAttached.h"
#include "platform/dictionary/DVariable.h"

namespace {

Chaine ToChaine(const std::string& text) { return Chaine(text.data(), static_cast<unsigned int>(text.size())); }

std::string ToString(const char* text) { return std::string(text); }

}  // namespace

// The unique_ptr takes the object before the vector grows, so a failed push_back does not leak it.
// Identifier 0 means "not indexed": the key node of a table is created that way. The concrete type
// is returned so that callers can go on filling the object.
template <class T>
T* DicoAssembler::Adopt(T* object, DicoContents& contents) {
  std::unique_ptr<DDicoBase> owned(object);
  contents.objects.push_back(std::move(owned));
  if (object->GetIdentifier() != 0) contents.byIdentifier.emplace(object->GetIdentifier(), object);
  return object;
}

// Since tail points at a link and not at an item, an empty chain needs no special case: the first
// call writes the head, and later calls write m_pNextItem of the item before.
void DicoAssembler::Append(DDicoBase**& tail, DDicoBase* item) {
  *tail = item;
  tail = &item->m_pNextItem;
}

std::unique_ptr<DicoContents> DicoAssembler::Assemble(const DicoModel& model, DDicoHandler* handler) {
  auto contents = std::make_unique<DicoContents>();
  // The head only gives the tail a place to start; the same object is reached afterwards as
  // rubrics.front().
  DDicoBase* first = nullptr;
  DDicoBase** tail = &first;
  for (const auto& spec : model.rubrics) {
    DRubric* rubric = spec.isTable ? AssembleTable(spec, handler, *contents)
                                   : Adopt(new DRubric(spec.id, ToChaine(spec.name)), *contents);
    Append(tail, rubric);
    contents->rubrics.push_back(rubric);
    // emplace would silently keep the first of two equal names; CheckRubricNames has already
    // refused such a model, using the same folding.
    contents->rubricsByFoldedName.emplace(FoldedText(spec.name), rubric);
  }
  return contents;
}

DRubricTable* DicoAssembler::AssembleTable(const DicoRubricSpec& spec, DDicoHandler* handler,
                                           DicoContents& contents) {
  auto* table = Adopt(new DRubricTable(spec.id, ToChaine(spec.name), handler, ToChaine(spec.fileName), spec.flags,
                                       spec.recordLength),
                      contents);
  // The head is not stored in the table: GetFirstChild returns m_variables.front(), which is the
  // same object, and the chain goes on from there.
  DDicoBase* firstVariable = nullptr;
  DDicoBase** tail = &firstVariable;
  for (const auto& v : spec.variables) {
    auto* variable = Adopt(new DVariable(v.id, ToChaine(v.name), table, v.offset, v.size, v.count,
                                         static_cast<char>(v.type), v.skipped,
                                         static_cast<std::int8_t>(v.customKey)),
                           contents);
    Append(tail, variable);
    table->m_variables.push_back(variable);
    table->m_variablesByFoldedName.emplace(FoldedText(v.name), variable);
  }
  // An unnamed node whose children are the table's keys. It exists even when the table has no key,
  // which GetKeys relies on.
  table->m_pKeyNode = Adopt(new DDicoBase(0, Chaine()), contents);
  DDicoBase** keyTail = &table->m_pKeyNode->m_pFirstChild;
  // keyTail is passed by reference, so each key is linked after the one added by the previous
  // call.
  for (const auto& key : spec.keys) AssembleKey(key, *table, contents, keyTail);
  return table;
}

void DicoAssembler::AssembleKey(const DicoKeySpec& spec, DRubricTable& table, DicoContents& contents,
                                DDicoBase**& keyTail) {
  auto* key = Adopt(new DKey(spec.id, &table, spec.number, spec.flags), contents);
  DDicoBase** tail = &key->m_pFirstChild;
  for (const auto& s : spec.segments) {
    // CheckSegment set attachedIndex from the order of spec.variables, and AssembleTable filled
    // m_variables in that same order, so the index fits both.
    assert((!s.attached || s.attachedIndex < table.m_variables.size()) && "the model passed CheckDictionary");
    DSegment* segment = s.attached ? Adopt(new DSegmentAttached(s.id, key, table.m_variables[s.attachedIndex],
                                                                s.element, s.size, s.flags),
                                           contents)
                                   : Adopt(new DSegment(s.id, key, s.position, s.size, s.flags), contents);
    Append(tail, segment);
  }
  Append(keyTail, key);
  table.m_keys.push_back(key);
}

// The kind of a rubric is taken from its run-time type. attachedIndex is left at 0 in the result,
// so the model must pass CheckDictionary before it could be assembled again.
DicoModel DicoAssembler::Describe(const DicoContents& contents) {
  DicoModel model;
  for (const DRubric* rubric : contents.rubrics) {
    if (const auto* table = dynamic_cast<const DRubricTable*>(rubric)) {
      model.rubrics.push_back(DescribeTable(*table));
    } else {
      DicoRubricSpec spec;
      spec.id = static_cast<std::uint32_t>(rubric->GetIdentifier());
      spec.name = ToString(rubric->GetDDFName());
      model.rubrics.push_back(std::move(spec));
    }
  }
  return model;
}

DicoRubricSpec DicoAssembler::DescribeTable(const DRubricTable& table) {
  DicoRubricSpec spec;
  spec.id = static_cast<std::uint32_t>(table.GetIdentifier());
  spec.isTable = true;
  spec.name = ToString(table.GetDDFName());
  spec.fileName = ToString(table.m_fileName);
  spec.flags = table.m_dwFlags;
  spec.recordLength = static_cast<std::uint32_t>(table.m_recordLength);
  for (const DVariable* variable : table.m_variables) {
    DicoVariableSpec v;
    v.id = static_cast<std::uint32_t>(variable->GetIdentifier());
    v.name = ToString(variable->GetDDFName());
    v.offset = static_cast<std::uint32_t>(variable->m_offset);
    v.size = static_cast<std::uint32_t>(variable->m_size);
    v.count = variable->m_count;
    v.type = variable->m_type;
    v.skipped = variable->m_skipped;
    v.customKey = variable->m_nKeyNumber;
    spec.variables.push_back(std::move(v));
  }
  for (const DKey* key : table.m_keys) spec.keys.push_back(DescribeKey(*key));
  return spec;
}

DicoKeySpec DicoAssembler::DescribeKey(const DKey& key) {
  DicoKeySpec spec;
  spec.id = static_cast<std::uint32_t>(key.GetIdentifier());
  spec.number = key.m_number;
  spec.flags = key.m_wFlags;
  // Segments are kept in the child chain alone. The static_cast holds because AssembleKey links
  // nothing but DSegment objects under a key.
  for (const DDicoBase* item = key.m_pFirstChild; item != nullptr; item = item->m_pNextItem) {
    const auto* segment = static_cast<const DSegment*>(item);
    DicoSegmentSpec s;
    s.id = static_cast<std::uint32_t>(segment->GetIdentifier());
    s.size = static_cast<std::uint32_t>(segment->m_size);
    s.flags = segment->m_wFlags;
    // An attached segment is described by its variable's identifier and its element, not by a
    // position, as its m_position is just 0. Its size comes back in bytes even if the file left it
    // at 0, because CheckSegment had filled it in.
    if (const auto* attached = dynamic_cast<const DSegmentAttached*>(segment)) {
      s.attached = true;
      s.variableId = static_cast<std::uint32_t>(attached->m_pVariable->GetIdentifier());
      s.element = attached->m_nElement;
    } else {
      s.position = static_cast<std::uint32_t>(segment->m_position);
    }
    spec.segments.push_back(s);
  }
  return spec;
}
