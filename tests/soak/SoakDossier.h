#pragma once
// The soak's dossier: one folder with tables CLIENTS0, CLIENTS1, ... of the sample layout
// (tests/sources/SourcesTestSupport.h), whose data files F0.DAT, F1.DAT, ... are made through
// BTRCALL with the dictionary's two keys and filled with records; the records' content; the
// requests the indexers make.
//
// A record is a function of its code and its version: the driver knows what each acknowledged
// write left in the file without reading anything back. Names mix letter cases (so that a
// case-insensitive key orders "anna" with "ANNA"), some fill their 30 bytes without a zero,
// amounts are negative as often as not.

#include <string>
#include <vector>

#include "model/VIxIndex.h"

namespace soak {

std::string DataFile(const std::string& folder, int file);
std::string LockFile(const std::string& folder, int file);
std::string StampFile(const std::string& folder, int file);

// Writes the dictionary and makes and fills one data file per entry of `records` (each in
// one transaction); false with a message when something fails.
bool MakeDossier(const std::string& folder, const std::vector<unsigned>& records, std::string& error);

// The code of the initial record `i`, and of the record `sequence` of writer `writer`.
std::string InitialCode(unsigned i);
std::string WriterCode(int writer, unsigned sequence);
// The codes of writer `writer` all start with this.
std::string WriterPrefix(int writer);

// The record of `code` at `version` (0 for an initial record or a fresh insert), and the
// version a record says it has.
std::string RecordOf(const std::string& code, unsigned version);
unsigned VersionOf(const std::string& record);

// Requests the table can serve, and requests it must refuse at once (a variable it lacks or
// skips, an element beyond a variable's count): code 2, status -2.
const std::vector<VIxIndex>& GoodRequests();
const std::vector<VIxIndex>& BadRequests();

}  // namespace soak
