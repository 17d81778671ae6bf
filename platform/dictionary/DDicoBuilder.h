#pragma once
// DDicoBuilder: writes a dossier's dictionary file from calls, for the administration tool's
// sample dossier and for tests, so that nobody writes the file's JSON by hand.
//
//   DDicoBuilder builder;
//   const unsigned long clients = builder.AddTable("CLIENTS", "CLIENTS.DAT", 120);
//   const unsigned long code = builder.AddVariable(clients, {.name = "CODE", .offset = 0, .size = 10, .type = 0});
//   const unsigned long key = builder.AddKey(clients, 0);
//   builder.AddSegment(key, DDicoBuilder::Segment{.position = 0, .size = 10});
//   builder.Save("/srv/dossiers/CO1", &error);
//
// Each Add gives the new object the next identifier (1, 2, 3, ... in call order) and returns
// it; 0 when the table or key it names is not one of the builder's (Save then fails, naming
// that call). Save applies every check of a load and writes nothing when one fails, so a
// saved dictionary always opens.
//
// Thread-safety: one builder is used by one thread at a time.

#include <memory>

#include "foundation/Chaine.h"
#include "platform/win32/Win32Types.h"
#include "platform/dictionary/DicoExport.h"

struct DicoModel;
struct DicoSegmentSpec;

class VORMAKDICO_API DDicoBuilder {
 public:
  struct Variable {
    const char* name = nullptr;  // DDF name, Windows-1252
    unsigned long offset = 0;
    unsigned long size = 0;    // bytes per element
    int type = 0;              // type code, 0 to 29
    unsigned short count = 1;  // elements
    bool skipped = false;
    int customKey = -1;  // custom key number, -1 for none
  };
  struct Segment {
    unsigned long position = 0;
    unsigned long size = 0;
    WORD flags = 0;  // 0x40 descending, 0x400 case-insensitive
  };
  struct AttachedSegment {
    unsigned long variable = 0;  // identifier of a variable of the key's table
    unsigned short element = 0;  // element value (see DSegmentAttached)
    WORD flags = 0;
    unsigned long size = 0;  // 0: the variable's element size
  };

  DDicoBuilder();
  DDicoBuilder(const DDicoBuilder&) = delete;
  DDicoBuilder& operator=(const DDicoBuilder&) = delete;
  ~DDicoBuilder();

  unsigned long AddTable(const char* name, const char* fileName, unsigned long recordLength, DWORD flags = 0);
  // A rubric that is not a table.
  unsigned long AddRubric(const char* name);
  unsigned long AddVariable(unsigned long table, const Variable& variable);
  unsigned long AddKey(unsigned long table, int number, WORD flags = 0);
  unsigned long AddSegment(unsigned long key, const Segment& segment);
  unsigned long AddSegment(unsigned long key, const AttachedSegment& segment);

  // Writes kFileName of DDicoHandler into folder (which must exist), atomically.
  bool Save(const char* folder, Chaine* error = nullptr) const;

 private:
  struct Location;
  unsigned long AddSegmentSpec(unsigned long key, DicoSegmentSpec& spec);
  std::unique_ptr<DicoModel> m_pModel;
  std::unique_ptr<Location> m_pLocations;
};
