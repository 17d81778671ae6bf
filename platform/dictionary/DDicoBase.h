#pragma once
// DDicoBase: every object of a dictionary (rubrics, variables, keys, segments, key nodes).
//
// Objects are made by the dictionary library when a handler opens a dictionary and live until
// it is closed; users never create or delete them, and tell their classes apart by run-time
// casts (dynamic_cast<DVariable*>(item)). Siblings form a chain: GetFirstChild gives the
// first child of a kind, GetNextItem the next sibling, null after the last. A walk ends at
// the first item that is not of the class it expects; the chains of this library hold items
// of one class (a key's segments may be DSegment or DSegmentAttached, both DSegment), except
// the rubrics of a dictionary, which mix DRubric and DRubricTable.
//
// Thread-safety: the objects do not change after the dictionary is loaded, except the public
// data members that their classes name as writable; walks and reads happen between Lock(1)
// and UnLock(1) of the owning DDicoHandler.

#include "foundation/Chaine.h"
#include "platform/dictionary/DicoExport.h"
#include "platform/dictionary/eDicoBrowse.h"

class VORMAKDICO_API DDicoBase {
 public:
  DDicoBase(const DDicoBase&) = delete;
  DDicoBase& operator=(const DDicoBase&) = delete;
  virtual ~DDicoBase();

  // The object's identifier, stable in the dictionary file and unique in the dictionary; 0
  // for a key node, which the file does not list.
  unsigned long GetIdentifier() const;
  // The object's name: a variable's DDF name (the name that index segments store), a
  // rubric's name; empty for keys, segments and key nodes.
  const Chaine& GetDDFName() const;

  // The first child of the given kind, or null.
  virtual DDicoBase* GetFirstChild(eDicoBrowse mode);
  // The next sibling in the chain this object belongs to, or null after the last.
  DDicoBase* GetNextItem();

 protected:
  DDicoBase(unsigned long identifier, const Chaine& ddfName);

 private:
  friend class DicoAssembler;

  unsigned long m_identifier;
  Chaine m_ddfName;
  DDicoBase* m_pFirstChild = nullptr;
  DDicoBase* m_pNextItem = nullptr;
};
