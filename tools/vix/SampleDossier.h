#pragma once
// Sample dossiers: a dictionary and its data files, made through the dictionary builder and
// BTRCALL, with records that look like an application's (accented names and labels in
// Windows-1252, dates, amounts) drawn from a pseudo-random sequence: the same seed and counts
// give the same bytes. Each data file is filled in one transaction, then given the keys its
// dictionary defines through the library's own translation (VIxReadDico, VIxBtrvFile::Store),
// so that a few hundred thousand records take about a second.
//
// The full sample (`vix sample`, the demonstration):
//   CLIENTS   CLIENTS.DAT  CODE 0+10 ("C" and 8 digits, the rank), NAME 10+30, CITY 40+20
//                          texts; BALANCE 60+4, JOINED 64+4 (a year) integers. Keys: 0 CODE;
//                          1 NAME case-insensitive (duplicates, modifiable).
//   INVOICES  INVOICES.DAT NUMBER 0+10 ("F" and 8 digits), CLIENT 10+10 texts; DATE 20+4 date;
//                          TOTAL 24+8 currency; VAT 32+8 x 3 currency (one per rate: the
//                          repeated variable); NOTE 56+24 text. Keys: 0 NUMBER; 1 CLIENT then
//                          DATE descending (duplicates, modifiable).
//   LINES     LINES.DAT    INVOICE 0+10 text; LINE 10+2 integer; ARTICLE 12+10, LABEL 22+30
//                          texts; QUANTITY 52+4 integer; PRICE 56+8 currency. Keys: 0 INVOICE
//                          then LINE; 1 ARTICLE (duplicates, modifiable).
//   ARTICLES  ARTICLES.DAT in the folder above the dossier (flag 0x10000, the catalogue that
//                          dossiers share): CODE 0+10, LABEL 10+30 texts; PRICE 40+8 currency;
//                          RATE 48+2 integer (0, 1 or 2: the VAT element). Keys: 0 CODE; 1
//                          LABEL case-insensitive (duplicates, modifiable).
// Invoice i belongs to a client drawn among the clients; lines go three to an invoice.
//
// Thread-safety: one dossier is made by one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

// One table of the clients' layout above, for dossiers made of several such tables (the
// indexing benchmarks).
struct SampleTable {
  std::string name;      // the dictionary's table, e.g. "CLIENTS"
  std::string fileName;  // its data file in the dossier folder, e.g. "CLIENTS.DAT"
  unsigned records = 0;
  // The file also holds key 2 on CITY case-insensitive (duplicates, modifiable), a custom
  // index that an earlier session of the application made.
  bool cityKey = false;
};

// Writes the dictionary of `tables` into `folder` (which must exist), then makes and fills each
// data file, with the sequence of seed 0. False, with `error` set, at the first failure.
bool MakeSampleDossier(const std::string& folder, const std::vector<SampleTable>& tables, std::string& error);

struct SampleOptions {
  unsigned records = 1000;  // records of each table
  unsigned clients = 0;     // records of CLIENTS when not 0 (the demonstration's large file)
  std::uint32_t seed = 0;
  // CLIENTS also holds its custom key 2 on CITY (see SampleTable), last used 12 days ago as
  // its stamp line says.
  bool cityKey = false;
};

// What an earlier session of the application left: the data file's stamp line of the index
// `text` saying it was last used `days` days ago. False when the stamp file cannot be written.
bool StampAsUsed(const std::string& dataFile, const char* text, int days);

// One data file the full sample made.
struct SampleFile {
  std::string table;
  std::string path;
  unsigned records = 0;
};

// Writes the full sample into `folder` (which must exist): its dictionary, the three data
// files of the dossier and the shared catalogue in the folder above, replacing files of those
// names. False, with `error` set, at the first failure.
bool MakeFullSample(const std::string& folder, const SampleOptions& options, std::vector<SampleFile>& made,
                    std::string& error);

// The files the full sample of `folder` writes outside its dictionary: the shared catalogue,
// which lies in the folder above.
std::string SharedCataloguePath(const std::string& folder);
