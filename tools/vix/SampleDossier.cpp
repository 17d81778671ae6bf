/*
 * Builds small dossiers of invented but repeatable data: a dictionary, its Btrieve data files and
 * their keys. A Layout describes one table and names the function that fills its records;
 * MakeDossier saves the dictionary of the layouts, opens it again, then fills and indexes the
 * tables one by one. Records depend on their rank, the seed and the shared Counts, which let one
 * table refer to codes of another without reading it. The offsets in the Field constants serve
 * both the dictionary and the fill functions, so the two cannot drift apart.
 */
#include "tools/vix/SampleDossier.h"

#include <cstdio>
#include <cstring>

#include "foundation/Chaine.h"
#include "foundation/VTimeStamp.h"
#include "foundation/VTimeZone.h"
#include "model/VIxIndex.h"
#include "model/VIxIndexSet.h"
#include "platform/btrieve/btrbuffers.h"
#include "platform/btrieve/btrcall.h"
#include "platform/dictionary/DDico.h"
#include "platform/dictionary/DDicoBuilder.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DKey.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DSegment.h"
#include "platform/utils/VIniFile.h"
#include "sources/VIxBtrvFile.h"
#include "sources/VIxPath.h"
#include "sources/VIxReadDico.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Layouts

// Dictionary type codes the sample uses.
enum Type : int { kText = 0, kInteger = 1, kDate = 4, kCurrency = 29 };

// One variable of a table. The size is that of one element, so a repeated variable takes count
// times size bytes of the record.
struct Field {
  const char* name;
  unsigned long offset;
  unsigned long size;
  int type;
  unsigned short count = 1;
};

// Points to one of the constexpr fields below, which last as long as the program, so layouts can
// be copied freely.
struct KeyPart {
  const Field* field;
  WORD flags;  // DSegment flags
};

// The parts are listed from the most significant down, the order in which AddTable adds the
// segments.
struct Key {
  int number;
  WORD flags;  // DKey flags
  std::vector<KeyPart> parts;
};

// For the secondary keys, whose values repeat: twelve first names and twelve surnames make only
// 144 different client names.
constexpr WORD kSearchable = DKey::kDuplicates | DKey::kModifiable;
// Used both to create the key and to stamp it as used, so that the stamp refers to the key that
// exists.
constexpr const char* kCityKeyText = "CITY*%%DM";

// A fixed sequence (xorshift): every dossier made with the same seed holds the same records.
class Sequence {
 public:
  // Zero is the one state xorshift cannot leave, so it is replaced. The multiplier spreads
  // neighbouring seeds, which MakeDossier gives to successive tables: 1 becomes 2654435761 and 2
  // becomes 1013904226.
  explicit Sequence(std::uint32_t seed) : state_(seed == 0 ? 2463534242u : seed * 2654435761u) {
    if (state_ == 0) state_ = 2463534242u;
  }
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Gives 0 to bound - 1. A bound of 0 gives 0 without a draw, which avoids the division and
  // leaves the sequence where it was.
  std::uint32_t Below(std::uint32_t bound) { return bound == 0 ? 0 : Next() % bound; }

 private:
  std::uint32_t state_;
};

// What the fillers of the tables know of each other.
struct Counts {
  // Starts at 1, not 0, because FillLine divides by the number of invoices.
  unsigned clients = 1;
  unsigned invoices = 1;
  unsigned articles = 1;
};

// The layout functions below fill this by position, so a member added or moved here has to be
// followed in each of them.
struct Layout {
  std::string table;
  std::string fileName;
  DWORD flags;
  unsigned long recordLength;
  std::vector<const Field*> fields;
  std::vector<Key> keys;
  // Gets a record already set to zero and may leave gaps in it. The rank counts from 0 and is what
  // makes the values of key 0 distinct.
  void (*fill)(unsigned rank, const Counts& counts, Sequence& sequence, unsigned char* record);
  unsigned records;
  bool cityKey;
};

template <class T, std::size_t N>
constexpr std::size_t CountOf(const T (&)[N]) {
  return N;
}
template <std::size_t N>
const char* Pick(const char* const (&list)[N], std::uint32_t value) {
  return list[value % N];
}

// Windows-1252; an accent followed by a letter is written in octal, where a hex escape would
// take the letter in (the texts below use octal throughout).
const char* const kFirstNames[] = {"Martin",      "L\351a",  "Andr\xE9", "\xC9milie", "Jos\xE9", "Chlo\xE9",
                                   "Fran\xE7ois", "In\xE8s", "No\xEBl",  "Zo\xE9",    "Hugo",    "Camille"};
const char* const kSurnames[] = {"Dubois", "Roux",     "Petit",  "Garc\355a", "Lef\xE8vre",  "Mercier",
                                 "Faure",  "Andr\xE9", "Girard", "Bonnet",    "Fran\xE7ois", "M\xFCller"};
const char* const kCities[] = {"Lyon",     "Annecy",   "Bordeaux", "Valence", "Besan\xE7on", "Orl\351ans",
                               "N\xEEmes", "Grenoble", "Nantes",   "Rennes",  "Chamb\xE9ry", "Metz"};
const char* const kProducts[] = {"Caf\351 moulu",          "Th\351 vert",          "Cr\350me fra\356che",
                                 "P\342t\351 de campagne", "G\342teau basque",     "Cidre brut",
                                 "Pain d'\351pices",       "Cr\352pes sucr\351es", "Saucisson sec",
                                 "Fondue savoyarde"};
const char* const kQualities[] = {"bio", "extra", "fermier", "artisanal", "\351quitable"};
const char* const kNotes[] = {"",
                              "R\351gl\351 par ch\350que",
                              "\311ch\351ance \340 30 jours",
                              "Remise fid\351lit\351",
                              "Livr\351 \340 l'entrep\364t",
                              "Relance envoy\351e"};
// VAT rates in hundredths of a percent, by the element of INVOICES.VAT.
constexpr std::int64_t kRates[] = {550, 1000, 2000};

// strncpy sets the rest of the field to zero and writes no terminator when the text fills it,
// which suits a field of fixed size.
void PutText(unsigned char* at, std::size_t size, const char* text) {
  std::strncpy(reinterpret_cast<char*>(at), text, size);
}
// Writes 9 characters, as in "C00000042", and leaves the tenth byte of the field at the zero it
// had. The leading zeros make the order of the texts that of the numbers, up to 99999999.
void PutCode(unsigned char* at, char letter, unsigned number) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%08u", letter, number);
  std::memcpy(at, text, 9);
}
// The type of the value decides how many bytes are written, so it must match the size of the
// field; hence the casts in the calls. The bytes are in the order of the machine.
template <class T>
void PutNumber(unsigned char* at, T value) {
  std::memcpy(at, &value, sizeof value);
}
// The engine's date: day, month, then the year on two bytes.
void PutDate(unsigned char* at, std::int64_t dayNumber) {
  int year = 0;
  int month = 0;
  int day = 0;
  VTimeStamp::DateOfDayNumber(dayNumber, year, month, day);
  at[0] = static_cast<unsigned char>(day);
  at[1] = static_cast<unsigned char>(month);
  // The cast keeps this to the two bytes of the year; an int would write two more, past the end of
  // the date.
  PutNumber(at + 2, static_cast<std::uint16_t>(year));
}
// Currency: an amount in ten-thousandths.
void PutAmount(unsigned char* at, std::int64_t cents) { PutNumber(at, cents * 100); }

// ---- CLIENTS (the layout of the benchmarks' tables too)
constexpr Field kClientCode{"CODE", 0, 10, kText};
constexpr Field kClientName{"NAME", 10, 30, kText};
constexpr Field kClientCity{"CITY", 40, 20, kText};
constexpr Field kClientBalance{"BALANCE", 60, 4, kInteger};
// A plain year held as an integer, not a date.
constexpr Field kClientJoined{"JOINED", 64, 4, kInteger};

// The order of the draws is part of the result: moving or adding one changes the clients a given
// seed produces.
void FillClient(unsigned rank, const Counts&, Sequence& sequence, unsigned char* record) {
  PutCode(record + kClientCode.offset, 'C', rank);
  // First name and surname are drawn in statements of their own, since the order in which function
  // arguments are evaluated is not fixed.
  const char* first = Pick(kFirstNames, sequence.Next());
  const char* surname = Pick(kSurnames, sequence.Next());
  std::snprintf(reinterpret_cast<char*>(record + kClientName.offset), kClientName.size, "%s %s", first, surname);
  PutText(record + kClientCity.offset, kClientCity.size, Pick(kCities, sequence.Next()));
  // Gives -10000 to 49999, so that negative balances occur too. The cast comes before the
  // subtraction, which would wrap around in unsigned arithmetic.
  PutNumber(record + kClientBalance.offset, static_cast<std::int32_t>(sequence.Below(60000)) - 10000);
  PutNumber(record + kClientJoined.offset, 1985 + static_cast<std::int32_t>(sequence.Below(40)));
}

// The names are parameters because MakeSampleDossier makes several tables of this one layout. Key
// numbers 0 and 1 are taken here; CreateKeys gives the city key number 2.
Layout ClientsLayout(const std::string& table, const std::string& fileName, unsigned records, bool cityKey) {
  return {table,
          fileName,
          0,
          68,
          {&kClientCode, &kClientName, &kClientCity, &kClientBalance, &kClientJoined},
          {{0, 0, {{&kClientCode, 0}}}, {1, kSearchable, {{&kClientName, DSegment::kCaseInsensitive}}}},
          &FillClient,
          records,
          cityKey};
}

// ---- INVOICES
constexpr Field kInvoiceNumber{"NUMBER", 0, 10, kText};
constexpr Field kInvoiceClient{"CLIENT", 10, 10, kText};
constexpr Field kInvoiceDate{"DATE", 20, 4, kDate};
constexpr Field kInvoiceTotal{"TOTAL", 24, 8, kCurrency};
// Three elements, one for each rate in kRates, at offsets 32, 40 and 48; the next field therefore
// starts at 56.
constexpr Field kInvoiceVat{"VAT", 32, 8, kCurrency, 3};
constexpr Field kInvoiceNote{"NOTE", 56, 24, kText};

void FillInvoice(unsigned rank, const Counts& counts, Sequence& sequence, unsigned char* record) {
  PutCode(record + kInvoiceNumber.offset, 'F', rank);
  // Draws a rank below the number of clients, so the code is one that FillClient writes.
  PutCode(record + kInvoiceClient.offset, 'C', sequence.Below(counts.clients));
  // Covers 1500 days, from 2022-01-01 to 2026-02-08.
  PutDate(record + kInvoiceDate.offset, VTimeStamp::DayNumber(2022, 1, 1) + sequence.Below(1500));
  // In cents, from 5.00 to 2504.99.
  const std::int64_t net = 500 + sequence.Below(250000);
  const std::uint32_t rate = sequence.Below(CountOf(kRates));
  // Adding half the divisor rounds to the nearest cent: 1010 at 550 gives 555500, plus 5000 and
  // divided by 10000 is 56, for an exact 55.55.
  const std::int64_t vat = (net * kRates[rate] + 5000) / 10000;
  PutAmount(record + kInvoiceTotal.offset, net + vat);
  // Only the element of the drawn rate is written; the other two keep the zeros of the cleared
  // record.
  PutAmount(record + kInvoiceVat.offset + rate * kInvoiceVat.size, vat);
  PutText(record + kInvoiceNote.offset, kInvoiceNote.size, Pick(kNotes, sequence.Next()));
}

// Key 1 sorts by client, then by date from the latest back, so a client's newest invoice comes
// first.
Layout InvoicesLayout(unsigned records) {
  return {"INVOICES",
          "INVOICES.DAT",
          0,
          80,
          {&kInvoiceNumber, &kInvoiceClient, &kInvoiceDate, &kInvoiceTotal, &kInvoiceVat, &kInvoiceNote},
          {{0, 0, {{&kInvoiceNumber, 0}}},
           {1, kSearchable, {{&kInvoiceClient, 0}, {&kInvoiceDate, DSegment::kDescending}}}},
          &FillInvoice,
          records,
          false};
}

// ---- ARTICLES and LINES: an article's label and price follow from its number.
void ArticleLabel(unsigned number, char* out, std::size_t size) {
  // The last digit picks the product and the tens pick the quality: 23 gives product 3 with
  // quality 2. The labels repeat after 50 articles, so their key has to accept duplicates.
  std::snprintf(out, size, "%s %s", kProducts[number % CountOf(kProducts)],
                kQualities[number / CountOf(kProducts) % CountOf(kQualities)]);
}
// From 150 to 4999 cents; article 1 costs 150 + 7919 % 4850 = 3219. FillArticle and FillLine both
// call this, so a line shows the catalogue's price.
std::int64_t ArticleCents(unsigned number) { return 150 + (number * 7919u) % 4850; }

constexpr Field kArticleCode{"CODE", 0, 10, kText};
constexpr Field kArticleLabel{"LABEL", 10, 30, kText};
constexpr Field kArticlePrice{"PRICE", 40, 8, kCurrency};
// A position in kRates, from 0 to 2, not the rate itself.
constexpr Field kArticleRate{"RATE", 48, 2, kInteger};

void FillArticle(unsigned rank, const Counts&, Sequence&, unsigned char* record) {
  PutCode(record + kArticleCode.offset, 'A', rank);
  ArticleLabel(rank, reinterpret_cast<char*>(record + kArticleLabel.offset), kArticleLabel.size);
  PutAmount(record + kArticlePrice.offset, ArticleCents(rank));
  PutNumber(record + kArticleRate.offset, static_cast<std::int16_t>(rank % CountOf(kRates)));
}

// This file goes into the folder above the dossier, so SharedCataloguePath has to name the same
// place and file.
Layout ArticlesLayout(unsigned records) {
  return {"ARTICLES",
          "ARTICLES.DAT",
          DRubricTable::kFileInParentFolder,
          50,
          {&kArticleCode, &kArticleLabel, &kArticlePrice, &kArticleRate},
          {{0, 0, {{&kArticleCode, 0}}}, {1, kSearchable, {{&kArticleLabel, DSegment::kCaseInsensitive}}}},
          &FillArticle,
          records,
          false};
}

constexpr Field kLineInvoice{"INVOICE", 0, 10, kText};
constexpr Field kLineNumber{"LINE", 10, 2, kInteger};
constexpr Field kLineArticle{"ARTICLE", 12, 10, kText};
constexpr Field kLineLabel{"LABEL", 22, 30, kText};
constexpr Field kLineQuantity{"QUANTITY", 52, 4, kInteger};
constexpr Field kLinePrice{"PRICE", 56, 8, kCurrency};
// Also limits the table: beyond three lines for each invoice, the modulo in FillLine starts over
// and key 0 would meet duplicates.
constexpr unsigned kLinesPerInvoice = 3;

void FillLine(unsigned rank, const Counts& counts, Sequence& sequence, unsigned char* record) {
  PutCode(record + kLineInvoice.offset, 'F', rank / kLinesPerInvoice % counts.invoices);
  PutNumber(record + kLineNumber.offset, static_cast<std::int16_t>(rank % kLinesPerInvoice + 1));
  // Drawn once and kept, because code, label and price must belong to the same article.
  const unsigned article = sequence.Below(counts.articles);
  PutCode(record + kLineArticle.offset, 'A', article);
  ArticleLabel(article, reinterpret_cast<char*>(record + kLineLabel.offset), kLineLabel.size);
  PutNumber(record + kLineQuantity.offset, static_cast<std::int32_t>(1 + sequence.Below(12)));
  PutAmount(record + kLinePrice.offset, ArticleCents(article));
}

// Neither part of key 0 is unique alone; the invoice and the line number together are.
Layout LinesLayout(unsigned records) {
  return {"LINES",
          "LINES.DAT",
          0,
          64,
          {&kLineInvoice, &kLineNumber, &kLineArticle, &kLineLabel, &kLineQuantity, &kLinePrice},
          {{0, 0, {{&kLineInvoice, 0}, {&kLineNumber, 0}}}, {1, kSearchable, {{&kLineArticle, 0}}}},
          &FillLine,
          records,
          false};
}

// ---------------------------------------------------------------------------------------------
// Writing

void AddTable(DDicoBuilder& builder, const Layout& layout) {
  // The returned id ties the variables and keys below to this table, as keyId ties the segments to
  // their key.
  const unsigned long id = builder.AddTable(layout.table.c_str(), layout.fileName.c_str(), layout.recordLength,
                                            layout.flags);
  for (const Field* field : layout.fields) {
    builder.AddVariable(id, {.name = field->name,
                             .offset = field->offset,
                             .size = field->size,
                             .type = field->type,
                             .count = field->count});
  }
  for (const Key& key : layout.keys) {
    const unsigned long keyId = builder.AddKey(id, key.number, key.flags);
    for (const KeyPart& part : key.parts) {
      // A segment names its bytes by position and size, not by variable. Taking both from the
      // field keeps the key on the variable it is meant for.
      builder.AddSegment(keyId, DDicoBuilder::Segment{.position = part.field->offset,
                                                      .size = part.field->size,
                                                      .flags = part.flags});
    }
  }
}

std::string StatusText(const char* operation, const std::string& path, short status) {
  return std::string(operation) + " of " + path + ": status " + std::to_string(status);
}

// Creates the data file without keys and inserts its records in one transaction.
bool FillDataFile(const std::string& path, const Layout& layout, const Counts& counts, std::uint32_t seed,
                  std::string& error) {
  // The engine gets a writable, zero-padded copy of the name instead of the string's own buffer.
  std::vector<char> name(path.begin(), path.end());
  name.resize(256, '\0');
  BtrvCreateHeader header{};
  header.recordLength = static_cast<std::uint16_t>(layout.recordLength);
  header.pageSize = 4096;  // room for 119 key segments
  header.fileFlags = BTRV_FILE_KEY_NUMBERS_GIVEN;
  unsigned char position[BTRV_POSITION_BLOCK_SIZE] = {};
  unsigned length = sizeof header;
  // Replaces a file that is already there, which is how --force renews an earlier sample.
  if (short status = BTRCALL(BTRV_OP_CREATE, position, &header, &length, name.data(), 255, BTRV_CREATE_REPLACE)) {
    error = StatusText("Create", path, status);
    return false;
  }
  char owner[9] = {};
  length = 0;
  if (short status = BTRCALL(BTRV_OP_OPEN, position, owner, &length, name.data(), 255, BTRV_OPEN_NORMAL)) {
    error = StatusText("Open", path, status);
    return false;
  }
  unsigned char key[255] = {};
  // A transaction belongs to no single file, so its calls get a block of their own and leave the
  // file's position block alone.
  unsigned char none[BTRV_POSITION_BLOCK_SIZE] = {};
  // From here on a failure no longer returns at once: status skips the remaining steps and control
  // still reaches the close below.
  short status = BTRCALL(BTRV_OP_BEGIN_TRANSACTION, none, nullptr, nullptr, nullptr, 0, 0);
  if (status != 0) error = StatusText("Begin Transaction", path, status);
  Sequence sequence(seed);
  std::vector<unsigned char> record(layout.recordLength);
  for (unsigned rank = 0; status == 0 && rank < layout.records; ++rank) {
    // The fill functions count on this. Without it an invoice would keep the VAT amounts of the
    // one before it in the elements it does not write.
    std::fill(record.begin(), record.end(), 0);
    layout.fill(rank, counts, sequence, record.data());
    // Passed by pointer to the insert, so it is set afresh for each record.
    length = layout.recordLength;
    status = BTRCALL(BTRV_OP_INSERT, position, record.data(), &length, key, sizeof key, -1);
    if (status != 0) {
      error = StatusText("Insert", path, status);
      // The result of the abort is not kept, so the caller learns why the insert failed. The
      // status then ends the loop and skips End Transaction.
      BTRCALL(BTRV_OP_ABORT_TRANSACTION, none, nullptr, nullptr, nullptr, 0, 0);
    }
  }
  if (status == 0) {
    status = BTRCALL(BTRV_OP_END_TRANSACTION, none, nullptr, nullptr, nullptr, 0, 0);
    if (status != 0) error = StatusText("End Transaction", path, status);
  }
  // Runs on success and failure alike once the file is open; its own status does not change the
  // result.
  BTRCALL(BTRV_OP_CLOSE, position, nullptr, nullptr, key, sizeof key, 0);
  return status == 0;
}

// The keys of the table's dictionary, and the custom key on CITY when asked for.
bool CreateKeys(DRubricTable* table, const Layout& layout, VIxBtrvFile& file, std::string& error) {
  // Runs after the records are in, so the indexes are built over a filled file. The dictionary's
  // keys are read back rather than taken from the layout, whose cityKey is the one thing added
  // here.
  VIxIndexSet keys;
  VIxReadDico(table).Read(keys);
  if (layout.cityKey) {
    VIxIndex city(false, false);
    city.Decode(kCityKeyText);
    // The first number free after the two keys of ClientsLayout.
    city.SetKeyNumber(2);
    keys.Add(city);
  }
  if (file.Store(keys)) return true;
  error = StatusText("Create Index", std::string(file.PathName()), static_cast<short>(file.GetLastError()));
  return false;
}

// Saves the dictionary of `layouts` in `folder`, then makes each data file where the dictionary
// puts it.
bool MakeDossier(const std::string& folder, const std::vector<Layout>& layouts, std::uint32_t seed,
                 std::vector<SampleFile>& made, std::string& error) {
  DDicoBuilder builder;
  for (const Layout& layout : layouts) AddTable(builder, layout);
  Chaine failure;
  if (!builder.Save(folder.c_str(), &failure)) {
    error = "the dictionary cannot be written: " + std::string(static_cast<const char*>(failure));
    return false;
  }
  // Opened from disk after the save, so the data files go where a reader of this dictionary will
  // look for them.
  DDicoHandler handler;
  if (!handler.Open(folder.c_str(), &failure)) {
    error = "the dictionary cannot be opened: " + std::string(static_cast<const char*>(failure));
    return false;
  }
  // Gathered before the first table is filled, because a table may refer to a later one:
  // MakeFullSample lists LINES ahead of ARTICLES.
  Counts counts;
  for (const Layout& layout : layouts) {
    // An empty table counts as 1, which keeps the modulo in FillLine defined.
    if (layout.table == "CLIENTS") counts.clients = std::max(1u, layout.records);
    if (layout.table == "INVOICES") counts.invoices = std::max(1u, layout.records);
    if (layout.table == "ARTICLES") counts.articles = std::max(1u, layout.records);
  }
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    const Layout& layout = layouts[i];
    auto* table = dynamic_cast<DRubricTable*>(handler.m_Dico.FindRubric(layout.table.c_str()));
    VIxBtrvFile file(table, "", "");
    const std::string path(file.PathName());
    // Each table draws from a sequence of its own, so a table's records do not depend on the
    // counts of the tables before it.
    if (table == nullptr || !FillDataFile(path, layout, counts, seed + static_cast<std::uint32_t>(i), error) ||
        !CreateKeys(table, layout, file, error)) {
      // The filling and key steps set error themselves when they fail, so an empty one means that
      // the table was not found.
      if (error.empty()) error = "table " + layout.table + " is missing from its dictionary";
      return false;
    }
    // Added once the table has both records and keys; after a failure, made lists the tables
    // finished before it.
    made.push_back({layout.table, path, layout.records});
  }
  return true;
}

}  // namespace

// The given tables all have the CLIENTS layout, whatever their names. The seed is fixed at 0, so
// repeated calls give the same records.
bool MakeSampleDossier(const std::string& folder, const std::vector<SampleTable>& tables, std::string& error) {
  std::vector<Layout> layouts;
  for (const SampleTable& table : tables) {
    layouts.push_back(ClientsLayout(table.name, table.fileName, table.records, table.cityKey));
  }
  std::vector<SampleFile> made;
  return MakeDossier(folder, layouts, 0, made, error);
}

// The caller passes an empty made, since its first entry is taken for the CLIENTS table below.
bool MakeFullSample(const std::string& folder, const SampleOptions& options, std::vector<SampleFile>& made,
                    std::string& error) {
  // Zero clients means as many as the other tables have records.
  const unsigned clients = options.clients != 0 ? options.clients : options.records;
  if (!MakeDossier(folder,
                   {ClientsLayout("CLIENTS", "CLIENTS.DAT", clients, options.cityKey),
                    InvoicesLayout(options.records), LinesLayout(options.records), ArticlesLayout(options.records)},
                   options.seed, made, error)) {
    return false;
  }
  // CLIENTS is the first layout, so its file is at the front. Its city key is stamped as last used
  // 12 days ago.
  if (options.cityKey && !StampAsUsed(made.front().path, kCityKeyText, 12)) {
    error = "the stamp file of " + made.front().path + " cannot be written";
    return false;
  }
  return true;
}

// Records in the .ist file beside the data file that the key was used the given number of days
// ago. Returns false when that file cannot be opened or closed.
bool StampAsUsed(const std::string& dataFile, const char* text, int days) {
  VIxIndex index(false, false);
  index.Decode(text);
  VTimeStamp when;
  when.Set(VTimeStamp::eNow);
  when.AddCount(-days, VTimeStamp::eDay);
  VIniFile file(VIxPath::WithExtension(Chaine(dataFile.c_str()), ".ist"));
  if (!file.Open(false, false)) return false;
  // The line is named by decoding and encoding the text again, so it carries the form VIxIndex
  // itself writes, whatever spelling was passed in. The time is given in UTC.
  file.Section("Stamp").NamedLine(index.Encode()) = when.FormatIso8601(VTimeZone(VTimeZone::kUtcId));
  return file.Close();
}

std::string SharedCataloguePath(const std::string& folder) {
  // The added slash makes the folder itself the first parent and the one above it the second: for
  // "/data/dossier" the result lies in "/data".
  const Chaine above = VIxPath::Parent(VIxPath::Parent(Chaine((folder + "/").c_str())));
  return std::string(static_cast<const char*>(VIxPath::Join(above, "ARTICLES.DAT")));
}
