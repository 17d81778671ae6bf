// Owners, open modes, transactions, Update and Delete through BTRCALL.

#include <dlfcn.h>

#include <atomic>

#include "tests/btrieve/BtrvBackends.h"
#include "tests/btrieve/BtrvTestSupport.h"

namespace {
// Runs owner, open-mode, transaction, Update and Delete calls through BTRCALL, once on a SQLite
// file and once through a link to a server table. Each test starts with an empty two-key data file
// that SetUp has created in its own scratch folder and left open as file_. Tests about who may
// open the file use further OpenedFile objects, closing file_ first where its own hold would get
// in the way. The counter below lasts for the whole process, so a test compares differences, not
// totals.
std::atomic<int> ownerHashVerifications{0};
}  // namespace

// Counts the engine's slow owner-hash verifications: this definition in the test program comes
// before the hashing library's own in symbol lookup, and hands each call on to it.
extern "C" int crypto_pwhash_str_verify(const char* hash, const char* owner, unsigned long long length) {
  using Verify = int (*)(const char*, const char*, unsigned long long);
  // RTLD_NEXT skips this definition and finds the following one. A plain call by name would come
  // back here and recurse without end. The static keeps the lookup to the first call.
  static const auto verify = reinterpret_cast<Verify>(dlsym(RTLD_NEXT, "crypto_pwhash_str_verify"));
  ++ownerHashVerifications;
  return verify(hash, owner, length);
}

namespace {

// The 16 bytes match the record length SetUp declares. Key positions count from 1, so offset 0 is
// key 0 (position 1), offset 4 is key 1 (position 5), and offset 8 is position 9, which only the
// index attempted inside a transaction uses.
std::string Record(char id, char text, char other = ' ') {
  std::string record(16, ' ');
  record[0] = id;
  record[4] = text;
  record[8] = other;
  return record;
}

// Sends the same owner in the data and the key buffer, as the operation requires them to agree.
// Both are 9 zero-filled bytes: an owner of up to 8 characters ends in a zero, while "NINECHARS"
// fills them completely.
short SetOwner(OpenedFile& file, const std::string& owner, signed char mode) {
  std::string data(9, '\0');
  std::string key(9, '\0');
  std::memcpy(data.data(), owner.data(), std::min<std::size_t>(owner.size(), 9));
  std::memcpy(key.data(), owner.data(), std::min<std::size_t>(owner.size(), 9));
  // The length passed is the owner's own, not the buffer's 9, so the engine sees 0 for an empty
  // owner and 9 for one that is too long.
  unsigned int length = static_cast<unsigned int>(owner.size());
  return BTRCALL(BTRV_OP_SET_OWNER, file.Block(), data.data(), &length, key.data(), 9, mode);
}

// The zeroed block belongs to no open file: a transaction is begun and ended for the caller, and
// covers what is then done through file_ and its own block.
short Transaction(unsigned short operation) {
  unsigned char block[BTRV_POSITION_BLOCK_SIZE] = {};
  return BTRCALL(operation, block, nullptr, nullptr, nullptr, 0, 0);
}

class BtrvAccessTest : public ::testing::TestWithParam<BtrvBackendKind> {
 protected:
  void SetUp() override {
    path_ = folder_.File("STOCK.DAT");
    // Must come before Create: for the server it writes the link file that tells Create where to
    // make the table.
    VORMAK_PREPARE_BACKEND(GetParam(), path_);
    // Key 0: byte 1, unique, not modifiable; key 1: byte 5, duplicates, modifiable.
    ASSERT_EQ(CreateDataFile(path_, FileDefinition(16, 1024,
                                                   {{{1, 1, 0, BTRV_TYPE_STRING}},
                                                    {{5, 1, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE,
                                                      BTRV_TYPE_STRING}}})),
              0);
    ASSERT_EQ(file_.Open(path_), 0);
  }

  // Members are destroyed in reverse order, so file_ goes before the folder its data file lies in.
  ScratchFolder folder_;
  std::string path_;
  OpenedFile file_;
};

TEST_P(BtrvAccessTest, OwnerGuardsOpenAndIsStoredOnlyAsAHash) {
  ASSERT_EQ(SetOwner(file_, "S3CRET!", BTRV_OWNER_REQUIRED), 0);
  EXPECT_EQ(SetOwner(file_, "OTHER", BTRV_OWNER_REQUIRED), BTRV_STATUS_OWNER_ALREADY_SET);
  file_.Close();
  OpenedFile other;
  EXPECT_EQ(other.Open(path_), BTRV_STATUS_INVALID_OWNER);
  // With BTRV_OWNER_REQUIRED even reading needs the owner, unlike BTRV_OWNER_READ_ONLY_ALLOWED.
  EXPECT_EQ(other.Open(path_, BTRV_OPEN_READ_ONLY), BTRV_STATUS_INVALID_OWNER);
  // One character short here, then only the case changed: the owner must match exactly.
  EXPECT_EQ(other.Open(path_, BTRV_OPEN_NORMAL, "S3CRET"), BTRV_STATUS_INVALID_OWNER);
  EXPECT_EQ(other.Open(path_, BTRV_OPEN_NORMAL, "s3cret!"), BTRV_STATUS_INVALID_OWNER);
  ASSERT_EQ(other.Open(path_, BTRV_OPEN_NORMAL, "S3CRET!"), 0);
  EXPECT_EQ(other.Insert(Record('a', 'x')), 0);
  other.Close();
  for (const std::string& name : {path_, path_ + "-wal"}) {
    EXPECT_EQ(ReadWholeFile(name).find("S3CRET!"), std::string::npos) << name;
  }
}

TEST_P(BtrvAccessTest, AnOwnerVerifiedOnceIsRememberedAndAWrongOneIsStillRefused) {
  ASSERT_EQ(SetOwner(file_, "KEEPER", BTRV_OWNER_REQUIRED), 0);
  file_.Close();
  const int before = ownerHashVerifications;
  OpenedFile other;
  ASSERT_EQ(other.Open(path_, BTRV_OPEN_NORMAL, "KEEPER"), 0);
  ASSERT_EQ(ownerHashVerifications - before, 1);
  other.Close();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(other.Open(path_, BTRV_OPEN_NORMAL, "KEEPER"), 0);
    other.Close();
  }
  // Wrong by the case of one letter, yet refused without another slow verification, as the
  // unchanged count below shows.
  EXPECT_EQ(other.Open(path_, BTRV_OPEN_NORMAL, "KEEPEr"), BTRV_STATUS_INVALID_OWNER);
  EXPECT_EQ(other.Open(path_), BTRV_STATUS_INVALID_OWNER);
  EXPECT_EQ(ownerHashVerifications - before, 1) << "a second Open of the same owner verified the hash again";
  // A new file under the same name, with the same owner but its own hash, is verified afresh.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + suffix);
  // The link file has been removed as well, so in the server case too this Create makes a SQLite
  // file.
  ASSERT_EQ(CreateDataFile(path_, FileDefinition(16, 1024, {{{1, 1, 0, BTRV_TYPE_STRING}}})), 0);
  ASSERT_EQ(file_.Open(path_), 0);
  ASSERT_EQ(SetOwner(file_, "KEEPER", BTRV_OWNER_REQUIRED), 0);
  file_.Close();
  ASSERT_EQ(other.Open(path_, BTRV_OPEN_NORMAL, "KEEPER"), 0);
  // One verification for the first hash and one for the second: what is remembered does not carry
  // over to a new hash under the same path and owner.
  EXPECT_EQ(ownerHashVerifications - before, 2);
}

TEST_P(BtrvAccessTest, OwnerAllowingReadsGivesReadOnlyAccessWithoutIt) {
  ASSERT_EQ(file_.Insert(Record('a', 'x')), 0);
  ASSERT_EQ(SetOwner(file_, "OWNER", BTRV_OWNER_READ_ONLY_ALLOWED), 0);
  OpenedFile reader;
  ASSERT_EQ(reader.Open(path_), 0);
  EXPECT_EQ(reader.Walk(0).size(), 1u);
  EXPECT_EQ(reader.Insert(Record('b', 'x')), BTRV_STATUS_ACCESS_DENIED);
  // A wrong owner is refused outright; it does not fall back to the read-only access given when no
  // owner is named.
  EXPECT_EQ(reader.Open(path_, BTRV_OPEN_NORMAL, "WRONG"), BTRV_STATUS_INVALID_OWNER);
  ASSERT_EQ(reader.Open(path_, BTRV_OPEN_NORMAL, "OWNER"), 0);
  EXPECT_EQ(reader.Insert(Record('b', 'x')), 0);
}

TEST_P(BtrvAccessTest, OwnerNamesAreAtMostEightCharactersAndBothBuffersAgree) {
  EXPECT_EQ(SetOwner(file_, "NINECHARS", BTRV_OWNER_REQUIRED), BTRV_STATUS_INVALID_OWNER);
  EXPECT_EQ(SetOwner(file_, "", BTRV_OWNER_REQUIRED), BTRV_STATUS_INVALID_OWNER);
  EXPECT_EQ(SetOwner(file_, "OWNER", 9), BTRV_STATUS_INVALID_OWNER);
  std::string data = "ONE", key = "TWO";
  unsigned int length = 3;
  // Both names are valid and of equal length, so only their disagreement can cause the refusal.
  EXPECT_EQ(BTRCALL(BTRV_OP_SET_OWNER, file_.Block(), data.data(), &length, key.data(), 3, 0),
            BTRV_STATUS_INVALID_OWNER);
  // An owner sent as a 9-byte buffer with the length of a longer name reads as its 8 first
  // characters, and nothing past the 9 bytes is read.
  ASSERT_EQ(SetOwner(file_, "EIGHTCHR", BTRV_OWNER_REQUIRED), 0);
  file_.Close();
  std::string nine = "EIGHTCHR";
  nine.push_back('\0');
  length = 12;
  std::string pathKey = PathBuffer(path_);
  unsigned char block[BTRV_POSITION_BLOCK_SIZE] = {};
  EXPECT_EQ(BTRCALL(BTRV_OP_OPEN, block, nine.data(), &length, pathKey.data(), 255, 0), 0);
  EXPECT_EQ(BTRCALL(BTRV_OP_CLOSE, block, nullptr, nullptr, nullptr, 0, 0), 0);
}

TEST_P(BtrvAccessTest, TransactionsCommitOrRollBackRecordsAndCountTogether) {
  ASSERT_EQ(Transaction(BTRV_OP_BEGIN_TRANSACTION), 0);
  EXPECT_EQ(Transaction(BTRV_OP_BEGIN_TRANSACTION), BTRV_STATUS_TRANSACTION_ACTIVE);
  ASSERT_EQ(file_.Insert(Record('a', 'x')), 0);
  ASSERT_EQ(file_.Insert(Record('b', 'x')), 0);
  // Inside the transaction the count already includes its own uncommitted inserts.
  EXPECT_EQ(file_.RecordCount(), 2u);
  // 128 + 2 asks for key number 2. The refusal leaves the transaction open, so the Abort that
  // follows still succeeds.
  EXPECT_EQ(file_.CreateIndex({{9, 1, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING}}, 128 + 2),
            BTRV_STATUS_NOT_IN_TRANSACTION);
  ASSERT_EQ(Transaction(BTRV_OP_ABORT_TRANSACTION), 0);
  EXPECT_EQ(file_.RecordCount(), 0u);
  EXPECT_TRUE(file_.Walk(0).empty());

  ASSERT_EQ(Transaction(BTRV_OP_BEGIN_TRANSACTION), 0);
  ASSERT_EQ(file_.Insert(Record('a', 'x')), 0);
  ASSERT_EQ(file_.Insert(Record('b', 'x')), 0);
  ASSERT_EQ(Transaction(BTRV_OP_END_TRANSACTION), 0);
  EXPECT_EQ(Transaction(BTRV_OP_END_TRANSACTION), BTRV_STATUS_NO_TRANSACTION);
  EXPECT_EQ(Transaction(BTRV_OP_ABORT_TRANSACTION), BTRV_STATUS_NO_TRANSACTION);
  OpenedFile other;
  ASSERT_EQ(other.Open(path_), 0);
  EXPECT_EQ(other.RecordCount(), 2u);
  EXPECT_EQ(other.Walk(0).size(), 2u);
}

TEST_P(BtrvAccessTest, UpdateKeepsUnmodifiableKeysAndDeleteLeavesThePositionForNext) {
  for (char id : {'a', 'b', 'c'}) ASSERT_EQ(file_.Insert(Record(id, 'x')), 0);
  // The current record is 'c', so writing 'a' would change key 0, which is not modifiable.
  EXPECT_EQ(file_.Update(Record('a', 'y'), 0), BTRV_STATUS_KEY_NOT_MODIFIABLE)
      << "the record inserted last is the current one";
  std::string key = "b";
  std::string record;
  ASSERT_EQ(file_.Get(BTRV_OP_GET_EQUAL, 0, key, record), 0);
  EXPECT_EQ(file_.Update(Record('z', 'x'), 0), BTRV_STATUS_KEY_NOT_MODIFIABLE);
  // Byte 1 stays 'b' and only byte 5 goes from 'x' to 'q'. Key 1 allows that, and the lookup of
  // "q" proves its entry moved along.
  EXPECT_EQ(file_.Update(Record('b', 'q'), 0), 0);
  key = "q";
  ASSERT_EQ(file_.Get(BTRV_OP_GET_EQUAL, 1, key, record), 0);
  EXPECT_EQ(record[0], 'b');
  key = "b";
  ASSERT_EQ(file_.Get(BTRV_OP_GET_EQUAL, 0, key, record), 0);
  ASSERT_EQ(file_.Delete(), 0);
  EXPECT_EQ(file_.Delete(), BTRV_STATUS_INVALID_POSITIONING);
  // Delete leaves no current record, hence the refused second Delete, but the place in key 0
  // remains: Next from the deleted 'b' gives 'c'.
  ASSERT_EQ(file_.Get(BTRV_OP_GET_NEXT, 0, key, record), 0);
  EXPECT_EQ(record[0], 'c');
  EXPECT_EQ(file_.RecordCount(), 2u);
  key = "c";
  ASSERT_EQ(file_.Get(BTRV_OP_GET_EQUAL, 0, key, record), 0);
  // 16 + 4 = 20 bytes for a file of 16-byte records; the excess is refused, not cut off.
  EXPECT_EQ(file_.Update(Record('c', 'x') + "long", 0), BTRV_STATUS_INVALID_RECORD_LENGTH);
}

TEST_P(BtrvAccessTest, ExclusiveOpenKeepsOthersOut) {
  // SetUp's open would itself stop the exclusive one, as the last check shows with the roles
  // reversed.
  file_.Close();
  OpenedFile owner;
  ASSERT_EQ(owner.Open(path_, BTRV_OPEN_EXCLUSIVE), 0);
  EXPECT_EQ(owner.Insert(Record('a', 'x')), 0);
  OpenedFile other;
  EXPECT_EQ(other.Open(path_), BTRV_STATUS_FILE_LOCKED);
  owner.Close();
  ASSERT_EQ(other.Open(path_), 0);
  EXPECT_EQ(other.RecordCount(), 1u);
  OpenedFile late;
  // The status depends on who came first: a normal open meets FILE_LOCKED under an exclusive
  // holder, an exclusive open meets INCOMPATIBLE_MODE under a normal one.
  EXPECT_EQ(late.Open(path_, BTRV_OPEN_EXCLUSIVE), BTRV_STATUS_INCOMPATIBLE_MODE);
}

// Parameterised tests run only once instantiated; this gives each a SqliteFile and a Server case.
VORMAK_ON_BOTH_BACKENDS(BtrvAccessTest);

}  // namespace
