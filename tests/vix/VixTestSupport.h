#pragma once
// The administration tool run as a process on dossiers that the tests make, and what it said:
// its exit status, its standard output (parsed when it is a JSON document) and its standard
// error. Also the tests' own dossier and the child roles that play another process.
//
// The test dossier (MakeTestDossier): table T (T.DAT, record 48, page size 512: room for 8 key
// segments): A 0+8 text (the record's code "K0001"...), B 8+8 and C 16+8 texts, D 24+4 and E
// 28+4 integers, F 32+8 x 2 text (a repeated variable, accented names in Windows-1252). The
// dictionary defines key 0 on A; the file also holds the custom keys 1 "B,C%%DM", 2
// "D,E%%DM" and 3 "F[1]%%DM": 6 of its 8 segments. Records: the rows of kTestRows.
//
// Thread-safety: one test at a time.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

struct VixRun {
  int status = -1;
  std::string out;
  std::string err;

  // The standard output as a JSON document (a parse failure fails the test and gives null).
  nlohmann::json Json() const;
};

// Runs vix with `args`; `environment` entries ("NAME=value") win over the inherited ones.
VixRun RunVix(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});

struct TestRow {
  const char* a;
  const char* b;
  const char* c;
  int d;
  int e;
  const char* f0;
  const char* f1;
};
extern const std::vector<TestRow> kTestRows;

// Writes the test dossier into `folder`, with `records` records when not 0 (the rows of
// kTestRows then repeat, with codes of their own), else the rows of kTestRows.
void MakeTestDossier(const std::string& folder, unsigned records = 0);

// Writes the stamp line of `index` into the stamp file of `dataFile` with the value `value`.
void WriteStamp(const std::string& dataFile, const std::string& index, const std::string& value);
// The stamp file's form of the time `hours` hours from now (negative: ago).
std::string StampHoursFromNow(double hours);

// The child roles: "hold-lock <data file>" holds the file's index lock (tells "held") and
// "open-dossier <folder>" has the dossier's dictionary open (tells "opened"), each until its
// input closes.
