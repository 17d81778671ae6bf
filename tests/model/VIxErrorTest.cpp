/*
 * Checks the text that VIxError::Msg gives for a code and a status in several languages, and that
 * copies keep both values. The expected texts stand in tables of MessageCase, one built by
 * FrenchCasesWith around the sentence for a locked index, the other for English. The fixture's
 * MsgIn switches the language held by VLocale::Process, which the whole process shares, so tests
 * that change it must use the fixture, whose TearDown puts the saved language back.
 */
#include "model/VIxError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/VLocale.h"
#include "tests/model/VIxModelTestSupport.h"

namespace {

// Sets the process-wide language for one test and restores it afterwards.
class VIxErrorMessages : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = VLocale::Process().Language(); }
  void TearDown() override { VLocale::Process().SetLanguage(saved_); }
  // The language has to be set before Msg is called, because the text is chosen at that moment. It
  // stays set on return, until the next call or TearDown replaces it.
  static std::string MsgIn(LANGID language, VIxError::eCode code, int status) {
    VLocale::Process().SetLanguage(language);
    return Text(VIxError(code, status).Msg());
  }

 private:
  LANGID saved_ = 0;
};

// The texts in Windows-1252 bytes.
const std::string kRead = "Impossible de lire le fichier Btrieve";
const std::string kWrite = "Impossible de modifier le fichier Btrieve";
// The literals are split after \xE9 where the next letter is a hexadecimal digit: a hex escape
// takes as many digits as follow, so the "de" of "der" would be read as part of the byte.
const std::string kLockedFrance =
    "Impossible d'acc\xE9"
    "der \xE0 l'index demand\xE9 car une autre machine r\xE9"
    "alise une "
    "op\xE9ration sur les indexes du fichier";
const std::string kLockedOther =
    "Impossible de cr\xE9"
    "er l'index demand\xE9 car le fichier est en cours d'indexation sur "
    "une autre machine";
const std::string kSystem = "Il n'est pas possible de supprimer les indexes syst\xE8me";
const std::string kExclusive = "Pour indexer cette colonne, vous devez avoir un acc\xE8s exclusif sur le dossier";
const std::string kClock =
    "L'une des machines de votre r\xE9seau a utilis\xE9 un index alors qu'elle n'\xE9tait pas "
    "\xE0 l'heure";
const std::string kTooMany =
    "Il n'est pas possible de cr\xE9"
    "er plus d'index dans le fichier";
const std::string kAlready = "Il n'est pas possible de d\xE9marrer deux indexations simultan\xE9ment.";

struct MessageCase {
  VIxError::eCode code;
  int status;
  std::string text;
};

// Every code in a language whose texts are French; 18804 is the one text that differs between
// the variants, and the texts that a variant lacks (codes 6 to 8) come from the French table.
std::vector<MessageCase> FrenchCasesWith(const std::string& locked) {
  // For the two Btrieve codes, status 0 selects a sentence without a number, and other values,
  // negative ones included, are written into the text; the remaining codes ignore the status.
  // Codes outside the enumeration give an empty text. The lowest int is written as -2147483647 - 1
  // because 2147483648 does not fit in an int.
  return {
      {VIxError::eNoError, 0, ""},
      {VIxError::eNoError, 12, ""},
      {VIxError::eBtrvRead, 0, kRead},
      {VIxError::eBtrvRead, 12, "Erreur 12 lors de la lecture du fichier Btrieve"},
      {VIxError::eBtrvRead, -1, "Erreur -1 lors de la lecture du fichier Btrieve"},
      {VIxError::eBtrvWrite, 0, kWrite},
      {VIxError::eBtrvWrite, 46, "Erreur 46 lors de la modification du fichier Btrieve"},
      {VIxError::eBtrvWrite, -2147483647 - 1, "Erreur -2147483648 lors de la modification du fichier Btrieve"},
      {VIxError::eIndexLocked, 7, locked},
      {VIxError::eSystemIndex, 0, kSystem},
      {VIxError::eExclusiveAccess, 3, kExclusive},
      {VIxError::eClockMismatch, 0, kClock},
      {VIxError::eTooManyIndexes, 0, kTooMany},
      {VIxError::eAlreadyIndexing, 5, kAlready},
      {static_cast<VIxError::eCode>(9), 0, ""},
      {static_cast<VIxError::eCode>(-1), 3, ""},
  };
}

// English has its own sentence for each code that has a text, so unlike the Spanish and Swiss
// tables it takes nothing from the French one.
const std::vector<MessageCase> kEnglishCases = {
    {VIxError::eNoError, 12, ""},
    {VIxError::eBtrvRead, 0, "The Btrieve file cannot be read"},
    {VIxError::eBtrvRead, -1, "Error -1 while reading the Btrieve file"},
    {VIxError::eBtrvWrite, 0, "The Btrieve file cannot be modified"},
    {VIxError::eBtrvWrite, 46, "Error 46 while modifying the Btrieve file"},
    {VIxError::eIndexLocked, 7,
     "The requested index cannot be reached because another machine is working on the indexes of the file"},
    {VIxError::eSystemIndex, 0, "System indexes cannot be dropped"},
    {VIxError::eExclusiveAccess, 3, "To index this column, you need exclusive access to the dossier"},
    {VIxError::eClockMismatch, 0, "One of the machines of your network used an index while its clock was wrong"},
    {VIxError::eTooManyIndexes, 0, "The file cannot take any more indexes"},
    {VIxError::eAlreadyIndexing, 5, "Two indexings cannot run at the same time"},
    {static_cast<VIxError::eCode>(9), 0, ""},
};

// The match is on the full language number, not on the main language: 2057 shares its main
// language with 1033 but gets French texts, and 1031 does not borrow from 2055.
TEST_F(VIxErrorMessages, EveryCodeInEachLanguage) {
  const struct {
    LANGID language;
    std::vector<MessageCase> cases;
  } languages[] = {
      {1036, FrenchCasesWith(kLockedFrance)},  // French (France): the complete table
      {1034, FrenchCasesWith(kLockedOther)},   // Spanish
      {2055, FrenchCasesWith(kLockedOther)},   // German (Switzerland)
      {1033, kEnglishCases},                   // English (United States)
      {2057, FrenchCasesWith(kLockedFrance)},  // English (United Kingdom): no table, the French one serves
      {1031, FrenchCasesWith(kLockedFrance)},  // German (Germany): likewise
      {0, FrenchCasesWith(kLockedFrance)},     // no language: the French one
  };
  for (const auto& language : languages) {
    for (const MessageCase& c : language.cases) {
      // One line serves all languages and codes, so a failure is readable only through the values
      // appended to it.
      EXPECT_EQ(MsgIn(language.language, c.code, c.status), c.text)
          << "language " << language.language << ", code " << c.code << ", status " << c.status;
    }
  }
}

// One constant object is asked three times while the language changes, so a text kept inside
// VIxError from the first call would fail here.
TEST_F(VIxErrorMessages, FollowsTheLanguageAtEveryCall) {
  const VIxError locked(VIxError::eIndexLocked, 0);
  VLocale::Process().SetLanguage(1034);
  EXPECT_EQ(Text(locked.Msg()), kLockedOther);
  VLocale::Process().SetLanguage(1036);
  EXPECT_EQ(Text(locked.Msg()), kLockedFrance);
  VLocale::Process().SetLanguage(1033);
  // rfind with position 0 can match only at the start, so a result of 0 means that the text begins
  // with these words.
  EXPECT_EQ(Text(locked.Msg()).rfind("The requested index", 0), 0u);
}

TEST(VIxError, CopiesKeepCodeAndStatus) {
  const VIxError original(VIxError::eBtrvWrite, 5);
  // Starts with another code and another status, so the assignment has to replace both to pass.
  VIxError assigned(VIxError::eNoError, 0);
  assigned = original;
  const VIxError copied(original);
  EXPECT_EQ(assigned.Code(), VIxError::eBtrvWrite);
  EXPECT_EQ(assigned.BtrvErr(), 5);
  EXPECT_EQ(copied.Code(), VIxError::eBtrvWrite);
  EXPECT_EQ(copied.BtrvErr(), 5);
  // Checked while compiling: a change of the enumeration's size stops the build instead of failing
  // the test.
  static_assert(sizeof(VIxError::eCode) == 4, "the code is stored as a 32-bit integer");
}

}  // namespace
