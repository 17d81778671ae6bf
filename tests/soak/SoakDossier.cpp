/*
 * Builds the soak's tables and computes the content of their records. MakeDossier saves the
 * dictionary, then creates and fills each data file with RecordOf(InitialCode(n), 0). RecordOf
 * hashes code and version into every field it sets, without random state, so any process can
 * compute the expected bytes again and compare them whole. Changing a formula here changes what
 * the driver expects and what the writers store alike.
 */
#include "tests/soak/SoakDossier.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/dictionary/DDicoBuilder.h"
#include "tests/btrieve/BtrvTestSupport.h"
#include "tests/sources/SourcesTestSupport.h"

namespace soak {

namespace {

std::string Sibling(const std::string& folder, int file, const char* extension) {
  return folder + "/F" + std::to_string(file) + extension;
}

// Each step can be undone, so different inputs give different results. Zero stays zero; RecordOf
// starts from version + 1, which makes version 0 begin with a nonzero hash.
std::uint64_t Mix(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdULL;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ULL;
  return value ^ (value >> 33);
}

// Writes the low `size` bytes, lowest first, negative values in two's complement: -2 in two bytes
// is FE FF. The record must already reach offset + size.
void PutInteger(std::string& record, std::size_t offset, std::int64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) record[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Over bytes that the caller knows to be free, the record's length unchanged.
void PutText(std::string& record, std::size_t offset, const std::string& text) {
  std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::string NameOf(std::uint64_t hash) {
  static const char* const kSyllables[] = {"an", "na", "ber", "nard", "zo", "e", "mar", "tin", "lu", "cie", "o"};
  std::string name;
  // A hash of 7 gives 1 + 7 % 5 = 3 syllables. A multiple of 16 gives 30, which here means to go
  // on until the field is full.
  const unsigned length = hash % 16 == 0 ? 30 : 1 + hash % 5;  // some fill the field, no zero
  for (unsigned i = 0; name.size() < 30 && (i < length || length == 30); ++i)
    name += kSyllables[Mix(hash + i) % (sizeof kSyllables / sizeof *kSyllables)];
  // The last syllable can run past 30 bytes and is cut.
  name.resize(std::min<std::size_t>(name.size(), 30));
  // Raises about one letter in four; the arithmetic needs the syllables to be lowercase a to z.
  for (std::size_t i = 0; i < name.size(); ++i)
    if ((Mix(hash ^ (i + 1)) & 3) == 0) name[i] = static_cast<char>(name[i] - 'a' + 'A');
  return name;
}

VIxIndex Decoded(const char* text) {
  VIxIndex index;
  index.Decode(text);
  return index;
}

}  // namespace

std::string DataFile(const std::string& folder, int file) { return Sibling(folder, file, ".DAT"); }
std::string LockFile(const std::string& folder, int file) { return Sibling(folder, file, ".ilk"); }
std::string StampFile(const std::string& folder, int file) { return Sibling(folder, file, ".ist"); }

bool MakeDossier(const std::string& folder, const std::vector<unsigned>& records, std::string& error) {
  DDicoBuilder builder;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string name = "CLIENTS" + std::to_string(i);
    const std::string file = "F" + std::to_string(i) + ".DAT";
    FillSample(builder, builder.AddTable(name.c_str(), file.c_str(), kSampleRecordLength));
  }
  Chaine message;
  if (!builder.Save(folder.c_str(), &message)) {
    error = static_cast<const char*>(message);
    return false;
  }
  // Transaction calls concern no single file, so they get a position block of their own instead of
  // the opened file's.
  unsigned char none[BTRV_POSITION_BLOCK_SIZE] = {};
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string path = DataFile(folder, static_cast<int>(i));
    if (CreateDataFile(path, FileDefinition(kSampleRecordLength, 4096, SampleKeys(), BTRV_FILE_KEY_NUMBERS_GIVEN)) !=
        0) {
      error = "cannot make " + path;
      return false;
    }
    OpenedFile file;
    if (file.Open(path) != 0 || BTRCALL(BTRV_OP_BEGIN_TRANSACTION, none, nullptr, nullptr, nullptr, 0, 0) != 0) {
      error = "cannot fill " + path;
      return false;
    }
    for (unsigned n = 0; n < records[i]; ++n) {
      const short status = file.Insert(RecordOf(InitialCode(n), 0));
      if (status != 0) {
        error = "insert into " + path + ": status " + std::to_string(status);
        return false;
      }
    }
    if (BTRCALL(BTRV_OP_END_TRANSACTION, none, nullptr, nullptr, nullptr, 0, 0) != 0) {
      error = "cannot commit " + path;
      return false;
    }
  }
  return true;
}

// Nine padded digits make text order equal number order: 42 gives "000000042". Digits sort before
// 'W', so the initial records precede the writers' on the code key, which the driver's check of
// them relies on.
std::string InitialCode(unsigned i) {
  char code[16];
  std::snprintf(code, sizeof code, "%09u", i);
  return code;
}

// One letter per writer, so `writer` must stay within 0 to 25; the driver refuses more than 26
// writers.
std::string WriterPrefix(int writer) { return std::string("W") + static_cast<char>('A' + writer); }

// The remainder keeps the code at nine characters. For writer 1, sequence 10000012 gives
// "WB0000012", the same code as sequence 12.
std::string WriterCode(int writer, unsigned sequence) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%07u", sequence % 10000000);
  return WriterPrefix(writer) + digits;
}

// CODE 0+10, NAME 10+30, PHONES 40+10 x3, YEAR 70+4, MONTH 74+2, DAY 76+2, AMOUNTS 78+4 x12,
// LABEL 126+6, SPARE 132+4 (the version: no key can be made on it), PRICE 136+8.
unsigned VersionOf(const std::string& record) {
  // The version ends at byte 136; anything shorter reads as version 0.
  return record.size() < 136 ? 0 : GetU32(reinterpret_cast<const unsigned char*>(record.data()) + 132);
}

std::string RecordOf(const std::string& code, unsigned version) {
  std::uint64_t hash = Mix(version + 1);
  // Hashing at each character makes the order of the characters count as well.
  for (char c : code) hash = Mix(hash ^ static_cast<unsigned char>(c));
  std::string record = SampleRecord(code, NameOf(hash));
  for (int phone = 0; phone < 3; ++phone) {
    const std::uint64_t digits = Mix(hash + 100 + phone);
    // One phone in five keeps what SampleRecord put there. The others have at most nine digits, so
    // a field of ten bytes is never overrun.
    if (digits % 5 != 0) PutText(record, 40 + 10 * phone, std::to_string(digits % 1000000000));
  }
  PutInteger(record, 70, 1990 + static_cast<std::int64_t>(Mix(hash + 1) % 40), 4);
  PutInteger(record, 74, 1 + static_cast<std::int64_t>(Mix(hash + 2) % 12), 2);
  PutInteger(record, 76, 1 + static_cast<std::int64_t>(Mix(hash + 3) % 28), 2);
  // The cast to a signed type comes before the subtraction, which would wrap around in unsigned
  // arithmetic. Amounts run from -1000000 to 1000000, and the twelfth ends at 126, where the label
  // starts.
  for (int amount = 0; amount < 12; ++amount)
    PutInteger(record, 78 + 4 * amount, static_cast<std::int32_t>(Mix(hash + 10 + amount) % 2000001) - 1000000, 4);
  // Fills all six bytes without a zero: a remainder of 2 gives "LBC000".
  PutText(record, 126, std::string("LB") + static_cast<char>('A' + Mix(hash + 4) % 26) + "000");
  // Stored in clear, so a reader can take the version from the record, rebuild the record from it
  // and detect content mixed from two versions.
  PutInteger(record, 132, version, 4);
  PutInteger(record, 136, static_cast<std::int64_t>(Mix(hash + 5) % 20000001) - 10000000, 8);
  return record;
}

// Built at the first call and kept until the process ends, so callers may hold references to the
// elements.
const std::vector<VIxIndex>& GoodRequests() {
  static const std::vector<VIxIndex> requests = {
      Decoded("YEAR%%DM"),       Decoded("YEAR,MONTH%%DM"),       Decoded("DAY%%DM"),
      Decoded("DAY,YEAR%%D"),    Decoded("AMOUNTS[3]%%DM"),       Decoded("PHONES[1],NAME%%DM"),
      Decoded("NAME*%%DM"),      Decoded("-AMOUNTS[0],CODE%%DM"), Decoded("LABEL,NAME{8}*%%DM"),
      Decoded("PRICE,-DAY%%DM"), Decoded("MONTH,DAY,-YEAR%%DM"),  Decoded("-NAME{6}*,-AMOUNTS[5]%%DM"),
      Decoded("YEAR%%M"),        Decoded("CODE,PRICE%%M"),        Decoded("NAME%%DM"),
  };
  return requests;
}

const std::vector<VIxIndex>& BadRequests() {
  // Elements count from 0: with twelve amounts and three phones, AMOUNTS[12] and PHONES[3] are the
  // first ones beyond the end.
  static const std::vector<VIxIndex> requests = {Decoded("SPARE%%DM"), Decoded("BIRTH,YEAR%%DM"),
                                                 Decoded("NOSUCH%%DM"), Decoded("AMOUNTS[12]%%DM"),
                                                 Decoded("PHONES[3],CODE%%DM")};
  return requests;
}

}  // namespace soak
