#pragma once
// DicoAssembler: turns a checked DicoModel into dictionary objects, and dictionary objects
// back into a model (with the writable members' current values) for saving. The one place
// that builds the objects, so it is the friend of their classes.
//
// Thread-safety: pure functions; Describe reads objects that the caller keeps still (under
// the handler's Lock(1)).

#include <memory>

#include "platform/dictionary/DicoContents.h"
#include "platform/dictionary/DicoModel.h"

class DDicoHandler;
class DKey;
class DRubricTable;

class DicoAssembler {
 public:
  // model must have passed CheckDictionary. Tables get handler as their m_pHandler.
  static std::unique_ptr<DicoContents> Assemble(const DicoModel& model, DDicoHandler* handler);
  static DicoModel Describe(const DicoContents& contents);

 private:
  static DRubricTable* AssembleTable(const DicoRubricSpec& spec, DDicoHandler* handler, DicoContents& contents);
  static void AssembleKey(const DicoKeySpec& spec, DRubricTable& table, DicoContents& contents,
                          DDicoBase**& keyTail);
  static DicoRubricSpec DescribeTable(const DRubricTable& table);
  static DicoKeySpec DescribeKey(const DKey& key);
  template <class T>
  static T* Adopt(T* object, DicoContents& contents);
  // Appends item to the chain whose last link is *tail, and makes tail its link.
  static void Append(DDicoBase**& tail, DDicoBase* item);
};
