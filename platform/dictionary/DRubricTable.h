#pragma once
// DRubricTable: a rubric that describes a data file: the file's name, its record length, its
// variables (GetFirstChild(eDicoBrowseVariables), or GetFirstVariable/GetNextVariable) and
// its keys (GetKeys(): the key node, whose children are the DKey objects).
//
// m_dwFlags are the table's attribute flags; two of them say where the data file lies:
// kFileInParentFolder (0x10000), in the folder above the dictionary's folder, else
// kFileInCommonFolder (0x20000), in the common tables folder, else in the dictionary's
// folder. Other bits are kept as the file gives them.
//
// Thread-safety: as DDicoBase. GetFirstVariable/GetNextVariable keep a cursor in the table:
// one walk at a time per table, between Lock(1) and UnLock(1) of m_pHandler, on the thread
// that holds it (asserted in debug builds).

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/mfc/CString.h"
#include "platform/win32/Win32Types.h"
#include "platform/dictionary/DRubric.h"

class DDicoHandler;
class DKey;
class DVariable;

class VORMAKDICO_API DRubricTable : public DRubric {
 public:
  ~DRubricTable() override;

  static constexpr DWORD kFileInParentFolder = 0x10000;
  static constexpr DWORD kFileInCommonFolder = 0x20000;

  // The handler that owns the table.
  DDicoHandler* m_pHandler;
  // Attribute flags (see above).
  DWORD m_dwFlags;

  // The data file's name (a name, or a path relative to the base folder the flags choose).
  CString GetFileName() const;
  // Bytes of a record; every variable and key segment lies inside.
  unsigned long GetRecordLength() const;

  // The variable of that DDF name, compared without regard to case; null when none (or for
  // a null name).
  DVariable* FindVariable(const char* ddfName) const;
  // The first variable, or null; moves the table's variable cursor there.
  DVariable* GetFirstVariable();
  // The variable after the cursor, or null after the last; moves the cursor.
  DVariable* GetNextVariable();

  // The key node: GetFirstChild(eDicoBrowseChildren) on it gives the first key. Never null.
  DDicoBase* GetKeys() const;
  // The key of that key number, or null.
  DKey* GetKey(int number) const;

  // eDicoBrowseVariables: the first variable; other modes: null.
  DDicoBase* GetFirstChild(eDicoBrowse mode) override;

 private:
  friend class DicoAssembler;
  DRubricTable(unsigned long identifier, const Chaine& name, DDicoHandler* handler, const Chaine& fileName,
               DWORD flags, unsigned long recordLength);

  CString m_fileName;
  unsigned long m_recordLength;
  std::vector<DVariable*> m_variables;
  std::unordered_map<std::string, DVariable*> m_variablesByFoldedName;
  std::vector<DKey*> m_keys;
  DDicoBase* m_pKeyNode = nullptr;
  std::size_t m_variableCursor = 0;
};
