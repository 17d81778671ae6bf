#pragma once
// The sample dossier of the demonstration (and of the indexing benchmarks): a dictionary whose
// tables all have the layout below, and for each table a data file made through BTRCALL with
// the dictionary's keys, filled in one transaction so that a few hundred thousand records take
// seconds.
//
// Layout of a record (68 bytes), Windows-1252 texts padded with zero bytes:
//   CODE 0+10 "C" and 8 digits, the record's rank; NAME 10+30; CITY 40+20; BALANCE 60+4 and
//   JOINED 64+4 (a year), integers.
// Keys of the dictionary: 0 on CODE (unique); 1 on NAME case-insensitive (duplicates,
// modifiable). Names, cities, balances and years come from a fixed pseudo-random sequence, so
// every dossier made with the same counts holds the same records.
//
// Thread-safety: one dossier is made by one thread at a time.

#include <string>
#include <vector>

struct SampleTable {
  std::string name;      // the dictionary's table, e.g. "CLIENTS"
  std::string fileName;  // its data file in the dossier folder, e.g. "CLIENTS.DAT"
  unsigned records = 0;
  // The file also holds key 2 on CITY case-insensitive (duplicates, modifiable), a custom
  // index that an earlier session of the application made.
  bool cityKey = false;
};

// Writes the dictionary of `tables` into `folder` (which must exist), then makes and fills each
// data file. False, with `error` set, at the first failure.
bool MakeSampleDossier(const std::string& folder, const std::vector<SampleTable>& tables, std::string& error);
