// Loading, checking, walking and saving dictionaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/dictionary/DDicoBuilder.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DKey.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DSegmentAttached.h"
#include "platform/dictionary/DVariable.h"
#include "tests/dictionary/DictionaryTestSupport.h"
#include "tests/support/ChaineText.h"

namespace {

using Json = nlohmann::ordered_json;

// Gives each of its tests a new folder with the sample dossier in it, and checks what a
// DDicoHandler makes of that file. The tests open the folder, look items up by the identifiers
// kept in sample, and compare the objects, the saved bytes or the refusal message with what the
// sample or an altered copy of its JSON calls for. Walks that keep a cursor need Lock(1) on the
// calling thread. Layouts of overlapping variables are written with DDicoBuilder instead, whose
// Save applies the overlap rule before a file exists.
class DictionaryFile : public ::testing::Test {
 protected:
  void SetUp() override { sample = WriteSampleDossier(folder.Path()); }

  // Gives null both for an unknown identifier and for an item that is not a table, since
  // dynamic_cast passes a null pointer through. A test that goes on to use the result relies on
  // the identifier being that of a table.
  DRubricTable* Table(DDicoHandler& handler, unsigned long id) {
    return dynamic_cast<DRubricTable*>(handler.FindItem(id));
  }

  ScratchFolder folder;
  // Zero until SetUp stores the identifiers that WriteSampleDossier returned; FindItem takes them.
  SampleDossier sample{};
};

TEST_F(DictionaryFile, LoadsEveryFieldAndSavesTheSameFileBack) {
  DDicoHandler handler;
  Chaine error;
  ASSERT_TRUE(handler.Open(folder.Path().c_str(), &error)) << Text(error);
  DRubricTable* clients = Table(handler, sample.clients);
  ASSERT_NE(clients, nullptr);
  // Items and the dictionary itself point back to the handler that loaded them, so they must not
  // be used after it is gone.
  EXPECT_EQ(clients->m_pHandler, &handler);
  EXPECT_EQ(handler.m_Dico.m_pHandler, &handler);
  EXPECT_EQ(Text(clients->GetDDFName()), "CLIENTS");
  EXPECT_STREQ(clients->GetFileName(), "CLIENTS.DAT");
  EXPECT_EQ(clients->GetRecordLength(), 104u);
  EXPECT_EQ(clients->m_dwFlags, 0u);
  EXPECT_EQ(Table(handler, sample.orders)->m_dwFlags, 0x10000u);

  auto* amounts = dynamic_cast<DVariable*>(handler.FindItem(sample.amounts));
  ASSERT_NE(amounts, nullptr);
  EXPECT_EQ(amounts->GetOffset(), 44u);
  // The size is that of one element, not of the whole variable: 12 elements of 4 bytes from offset
  // 44 fill bytes 44 to 91.
  EXPECT_EQ(amounts->GetSize(), 4u);
  EXPECT_EQ(amounts->GetCount(), 12);
  EXPECT_EQ(amounts->GetType(), 1);
  EXPECT_FALSE(amounts->IsSkipped());
  // A variable without a custom key number reads -1, while the one of ORDERS below carries its
  // own, 5.
  EXPECT_EQ(amounts->m_nKeyNumber, -1);
  EXPECT_EQ(amounts->GetTable(), clients);
  EXPECT_TRUE(dynamic_cast<DVariable*>(handler.FindItem(sample.birth))->IsSkipped());
  EXPECT_EQ(dynamic_cast<DVariable*>(handler.FindItem(sample.orderClient))->m_nKeyNumber, 5);

  DKey* key = clients->GetKey(1);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetIdentifier(), sample.keyName);
  EXPECT_EQ(key->m_wFlags, 0x3);
  auto* first = dynamic_cast<DSegment*>(key->GetFirstChild(eDicoBrowseChildren));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetPosition(), 10u);
  EXPECT_EQ(first->GetSize(), 30u);
  EXPECT_EQ(first->m_wFlags, DSegment::kCaseInsensitive);
  EXPECT_EQ(dynamic_cast<DSegment*>(first->GetNextItem())->m_wFlags, DSegment::kDescending);

  // A second save of an unchanged dictionary writes the builder's file again, byte for byte.
  const std::string written = ReadWholeFile(folder.File(DDicoHandler::kFileName));
  ASSERT_TRUE(handler.Save(&error)) << Text(error);
  EXPECT_EQ(ReadWholeFile(folder.File(DDicoHandler::kFileName)), written);

  // The writable custom key number survives a save and a new load.
  handler.Lock(1);
  amounts->m_nKeyNumber = 7;
  handler.UnLock(1);
  ASSERT_TRUE(handler.Save(&error)) << Text(error);
  DDicoHandler again;
  // The first handler is still open here. A second one has to read the file, so the 7 it finds
  // cannot come from the first one's memory.
  ASSERT_TRUE(again.Open(folder.Path().c_str(), &error)) << Text(error);
  EXPECT_EQ(dynamic_cast<DVariable*>(again.FindItem(sample.amounts))->m_nKeyNumber, 7);

  // A value the file cannot hold is refused, naming the variable, and the file stays.
  amounts->m_nKeyNumber = -5;
  const std::string before = ReadWholeFile(folder.File(DDicoHandler::kFileName));
  // The check belongs to Save: assigning to the public member verifies nothing. After the refusal
  // the handler's memory still holds -5 while the file keeps the 7 of the save before.
  EXPECT_FALSE(handler.Save(&error));
  EXPECT_NE(Text(error).find("variable \"AMOUNTS\""), std::string::npos) << Text(error);
  EXPECT_EQ(ReadWholeFile(folder.File(DDicoHandler::kFileName)), before);

  // Saving left no temporary file behind: the folder holds the dictionary, its lock file and
  // the opener record of this process, which has it open.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    names.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no defined order, so they are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dictionary.json", "dictionary.lck", OpenerRecordName()}));
}

TEST_F(DictionaryFile, WalksFollowTheFileOrderAndCastsTellTheClasses) {
  DDicoHandler handler;
  ASSERT_TRUE(handler.Open(folder.Path().c_str()));
  // Held to the end of the test, because EnumRubrics, GetFirstVariable and GetNextVariable all
  // move a cursor and debug builds assert that the calling thread holds Lock(1).
  DictionaryLock locked(handler);

  std::vector<std::string> rubrics;
  std::vector<bool> isTable;
  // The argument 1 starts the walk again at the first rubric and 0 moves on to the next. After the
  // end a further 0 still gives null, as checked below.
  for (DRubric* r = handler.m_Dico.EnumRubrics(1); r != nullptr; r = handler.m_Dico.EnumRubrics(0)) {
    rubrics.push_back(Text(r->GetDDFName()));
    isTable.push_back(dynamic_cast<DRubricTable*>(r) != nullptr);
  }
  EXPECT_EQ(rubrics, (std::vector<std::string>{"CLIENTS", "NOTES", "ORDERS"}));
  EXPECT_EQ(isTable, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(handler.m_Dico.EnumRubrics(0), nullptr);

  DRubricTable* clients = Table(handler, sample.clients);
  std::vector<unsigned long> byChildren;
  // The cast in the condition ends the loop at a null item and also at an item that is not a
  // variable, so the walk needs no separate test for either.
  for (DDicoBase* item = clients->GetFirstChild(eDicoBrowseVariables); dynamic_cast<DVariable*>(item) != nullptr;
       item = item->GetNextItem())
    byChildren.push_back(item->GetIdentifier());
  std::vector<unsigned long> byCursor;
  // This walk must give the same order as the one over GetNextItem, but its position is kept by
  // the dictionary and not by the loop. Starting another such walk of the table inside the loop
  // would disturb it.
  for (DVariable* v = clients->GetFirstVariable(); v != nullptr; v = clients->GetNextVariable())
    byCursor.push_back(v->GetIdentifier());
  const std::vector<unsigned long> expected{sample.code,  sample.name, sample.birth,   sample.year,
                                            sample.month, sample.day,  sample.amounts, sample.debit};
  EXPECT_EQ(byChildren, expected);
  EXPECT_EQ(byCursor, expected);
  EXPECT_EQ(clients->GetNextVariable(), nullptr);
  // The browse mode matters: a table shows its variables under eDicoBrowseVariables and nothing
  // under eDicoBrowseChildren. Its keys are reached through GetKeys, whose own children are the
  // DKey objects.
  EXPECT_EQ(clients->GetFirstChild(eDicoBrowseChildren), nullptr);

  std::vector<int> keyNumbers;
  for (DDicoBase* item = clients->GetKeys()->GetFirstChild(eDicoBrowseChildren); dynamic_cast<DKey*>(item);
       item = item->GetNextItem())
    keyNumbers.push_back(dynamic_cast<DKey*>(item)->GetKeyNumber());
  EXPECT_EQ(keyNumbers, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(clients->GetKey(4), nullptr);

  // The attached segment: element value 14 of a 12-element variable is its element 2.
  DDicoBase* item = clients->GetKey(2)->GetFirstChild(eDicoBrowseChildren);
  auto* attached = dynamic_cast<DSegmentAttached*>(dynamic_cast<DSegment*>(item));
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(attached->GetAttachedVariable()->GetIdentifier(), sample.amounts);
  EXPECT_EQ(attached->m_nElement, 14);
  // 14 modulo 12 is 2, so the segment starts at 44 + 2 * 4 = 52 and covers a single element of 4
  // bytes. m_nElement keeps the 14 as it was written.
  EXPECT_EQ(attached->GetPosition(), 44u + 2 * 4);
  EXPECT_EQ(attached->GetSize(), 4u);
  EXPECT_EQ(attached->GetNextItem(), nullptr);
  // Positional segments are not attached, and no object is of a class it is not.
  EXPECT_EQ(dynamic_cast<DSegmentAttached*>(clients->GetKey(0)->GetFirstChild(eDicoBrowseChildren)), nullptr);
  EXPECT_EQ(dynamic_cast<DKey*>(handler.FindItem(sample.code)), nullptr);
  EXPECT_EQ(dynamic_cast<DRubricTable*>(handler.FindItem(sample.notes)), nullptr);
  EXPECT_NE(dynamic_cast<DRubric*>(handler.FindItem(sample.notes)), nullptr);

  // A segment over a skipped variable and one between variables load as written.
  DDicoBase* odd = clients->GetKey(3)->GetFirstChild(eDicoBrowseChildren);
  EXPECT_EQ(dynamic_cast<DSegment*>(odd)->GetPosition(), 40u);
  EXPECT_EQ(dynamic_cast<DSegment*>(odd->GetNextItem())->GetPosition(), 100u);

  // Variable names are found without regard to case, accented letters included.
  EXPECT_EQ(clients
                ->FindVariable("d\xE9"
                               "bit")
                ->GetIdentifier(),
            sample.debit);
  EXPECT_EQ(clients->FindVariable("amounts")->GetIdentifier(), sample.amounts);
  // A name the table lacks and a null name both give null, so a caller may pass either but must
  // test the result.
  EXPECT_EQ(clients->FindVariable("NUMBER"), nullptr);
  EXPECT_EQ(clients->FindVariable(nullptr), nullptr);
  EXPECT_EQ(handler.m_Dico.FindRubric("orders"), handler.FindItem(sample.orders));
  // No item has identifier 0, which is also what the builder's AddKey returns when it fails.
  EXPECT_EQ(handler.FindItem(0), nullptr);
  EXPECT_EQ(handler.FindItem(99999), nullptr);
}

TEST_F(DictionaryFile, GetPathIsTheFolderWithAFinalSeparatorHoweverItWasNamed) {
  const std::string& f = folder.Path();
  std::string backslashed = f;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  // Each row pairs a spelling of the folder with the path expected back. A missing final separator
  // is added, one already there is not doubled, and the dictionary's file name is cut off. The
  // separator added is of the kind the caller used, so the backslashed spelling ends in a
  // backslash.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {f, f + "/"},
      {f + "/", f + "/"},
      {f + "/" + DDicoHandler::kFileName, f + "/"},
      {backslashed, backslashed + "\\"},
  };
  for (const auto& [given, expected] : cases) {
    DDicoHandler handler;
    Chaine error;
    ASSERT_TRUE(handler.Open(given.c_str(), &error)) << given << ": " << Text(error);
    EXPECT_EQ(Text(handler.GetPath()), expected);
  }
  DDicoHandler handler;
  Chaine error;
  EXPECT_FALSE(handler.Open((f + "/other.json").c_str(), &error));
  EXPECT_NE(Text(error).find("neither a folder nor a dictionary file"), std::string::npos) << Text(error);
  // A refused Open leaves the handler without a path.
  EXPECT_EQ(Text(handler.GetPath()), "");
}

// Debug builds check the contract of the walks that keep a cursor: on the thread that holds
// Lock(1), and UnLock(1) only there.
TEST_F(DictionaryFile, AWalkOutsideTheDictionaryLockStopsADebugBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "the contracts are asserted in debug builds";
#else
  DDicoHandler handler;
  ASSERT_TRUE(handler.Open(folder.Path().c_str()));
  DRubricTable* clients = Table(handler, sample.clients);
  // EXPECT_DEATH runs its statement in a child process, so the failing assertion ends only that
  // child and this test can go on using the handler.
  EXPECT_DEATH(handler.m_Dico.EnumRubrics(1), "EnumRubrics outside Lock\\(1\\)");
  EXPECT_DEATH(clients->GetFirstVariable(), "GetFirstVariable outside Lock\\(1\\)");
  EXPECT_DEATH(UnLockLevel(handler, 1), "UnLock\\(1\\) on a thread that does not hold Lock\\(1\\)");
  handler.Lock(1);
  // The same call as above passes once the lock is held, which shows that the lock and not the
  // walk itself made the difference.
  EXPECT_NE(clients->GetFirstVariable(), nullptr);
  // The lock is held at this point, but by the thread that runs the test. The new thread does not
  // own it, so the contract is tied to the thread and not merely to the lock being taken.
  EXPECT_DEATH(std::thread([&] { clients->GetNextVariable(); }).join(), "GetNextVariable outside Lock\\(1\\)");
  handler.UnLock(1);
#endif
}

// One way to spoil the file, with the fragments that must all occur in the message. A row gives
// either change or text.
struct BadContent {
  const char* what;
  std::function<void(Json&)> change;  // applied to the sample's JSON, when the text is not given
  std::string text;                   // the file's whole text, when given
  std::vector<std::string> expected;  // fragments of the message, after the file's path
};

TEST_F(DictionaryFile, BadContentIsRefusedWithAMessageNamingTheFileTheTableAndTheItem) {
  const std::string path = folder.File(DDicoHandler::kFileName);
  const std::string good = ReadWholeFile(path);
  const std::string clients = "table \"CLIENTS\" (id " + std::to_string(sample.clients) + ")";
  // Rubric 0 is CLIENTS, 1 is NOTES and 2 is ORDERS. The variables follow the file's order, so
  // index 0 is CODE, 1 is NAME, 2 is BIRTH and 6 is AMOUNTS. The return type has to be spelled out
  // as a reference: without it the lambda would return a copy and the rows would change nothing in
  // the document.
  auto variables = [](Json& j) -> Json& { return j["rubrics"][0]["variables"]; };
  auto keys = [](Json& j) -> Json& { return j["rubrics"][0]["keys"]; };
  // Made by editing the text, because a Json object holds a member name once and could not express
  // the duplicate. The 11 characters replaced are exactly "offset": 0, and the first place they
  // occur is variable 0 of rubric 0, as the expected pointer says.
  std::string duplicated = good;
  duplicated.replace(duplicated.find("\"offset\": 0"), 11, "\"offset\": 0, \"offset\": 2");
  // The limits follow from the record length of 104. AMOUNTS with 16 elements of 4 bytes would run
  // from 44 to 107. An attached segment of 60 bytes would just fit at the variable's start, 44 +
  // 60 = 104, so its refusal shows that the element's own offset is counted. The NUL byte is
  // reported at column 1 of the line after the last newline, because the good text ends with one.
  // In the duplicate key row both keys carry number 0, so the message names key 0 twice.
  const std::vector<BadContent> cases = {
      {"syntax", nullptr, good.substr(0, good.size() / 2), {"parse error at line", "syntax error"}},
      {"empty file", nullptr, "", {"parse error", "unexpected end of input"}},
      {"a NUL byte after the document",
       nullptr,
       good + std::string(1, '\0') + good,
       {"parse error at line " + std::to_string(std::count(good.begin(), good.end(), '\n') + 1) + ", column 1",
        "NUL byte"}},
      {"an unknown member holding a deep value",
       nullptr,
       good.substr(0, good.rfind('}')) + ", \"x\": " + std::string(20, '[') + std::string(20, ']') + "}",
       {"nesting deeper than 16 levels at /x/0/0"}},
      {"deep nesting", nullptr, std::string(5000, '[') + std::string(5000, ']'), {"nesting deeper than 16"}},
      {"duplicate member", nullptr, duplicated, {"duplicate member \"offset\"", "/rubrics/0/variables/0"}},
      {"other format", [](Json& j) { j["format"] = "other"; }, "", {"\"format\" must be \"vormakdico\""}},
      {"later version", [](Json& j) { j["version"] = 2; }, "", {"\"version\" 2 is out of range (1 to 1)"}},
      {"missing member",
       [&](Json& j) { variables(j)[1].erase("offset"); },
       "",
       {clients + ", variable \"NAME\" (id 3): missing member \"offset\""}},
      {"wrong type", [&](Json& j) { variables(j)[1]["size"] = "30"; }, "", {clients, "\"size\" must be an integer"}},
      {"fraction", [&](Json& j) { variables(j)[1]["size"] = 30.5; }, "", {clients, "\"size\" must be an integer"}},
      {"unknown member",
       [&](Json& j) { variables(j)[0]["skiped"] = true; },
       "",
       {clients + ", variable \"CODE\" (id 2): unknown member \"skiped\""}},
      {"unknown type code",
       [&](Json& j) { variables(j)[0]["type"] = 30; },
       "",
       {clients, "\"type\" 30 is out of range (0 to 29)"}},
      {"negative count", [&](Json& j) { variables(j)[6]["count"] = -1; }, "", {"\"count\" -1 is out of range"}},
      {"name outside the code page",
       [&](Json& j) { variables(j)[0]["name"] = "\xCE\xA9"; },
       "",
       {clients, "outside the Windows-1252 code page"}},
      {"variable beyond the record",
       [&](Json& j) { variables(j)[6]["count"] = 16; },
       "",
       {clients, "variable \"AMOUNTS\"", "bytes 44 to 107", "beyond the record length 104"}},
      {"overlap without a skipped cover",
       [&](Json& j) { variables(j)[1]["offset"] = 5; },
       "",
       {clients, "variable \"NAME\"", "overlap variable \"CODE\"", "neither is a skipped variable covering"}},
      {"skipped variable that does not cover",
       [&](Json& j) { variables(j)[2]["size"] = 10; },
       "",
       {clients, "overlap", "\"BIRTH\""}},
      {"same name without regard to case",
       [&](Json& j) { variables(j)[1]["name"] = "code"; },
       "",
       {clients, "variable \"code\"", "already used by variable \"CODE\""}},
      {"duplicate identifier",
       [&](Json& j) { variables(j)[1]["id"] = variables(j)[0]["id"]; },
       "",
       {clients, "variable \"NAME\"", "is already used by", "variable \"CODE\""}},
      {"segment beyond the record",
       [&](Json& j) { keys(j)[0]["segments"][0]["position"] = 100; },
       "",
       {clients, "key 0", "segment #1", "beyond the record length 104"}},
      {"attached element beyond the record",
       [&](Json& j) { keys(j)[2]["segments"][0]["size"] = 60; },
       "",
       {clients, "key 2", "beyond the record length"}},
      {"attached to another table's variable",
       [&](Json& j) { keys(j)[2]["segments"][0]["variable"] = j["rubrics"][2]["variables"][0]["id"]; },
       "",
       {clients, "key 2", "names variable id 22, which is not a variable of the table"}},
      {"duplicate key number",
       [&](Json& j) { keys(j)[1]["number"] = 0; },
       "",
       {clients, "key 0", "key number is already used by key 0"}},
      {"key without segments",
       [&](Json& j) { keys(j)[0]["segments"] = Json::array(); },
       "",
       {clients, "key 0", "has no segment"}},
      {"unknown kind",
       [](Json& j) { j["rubrics"][1]["kind"] = "screen"; },
       "",
       {"rubric #2", "\"kind\" must be \"table\" or \"rubric\""}},
  };
  for (const auto& bad : cases) {
    // The presence of change decides, not an empty text, because the row for the empty file has an
    // empty text on purpose.
    if (bad.change) {
      // Parsed again from the good text for every row, so that the changes do not add up and each
      // message has one cause.
      Json document = Json::parse(good);
      bad.change(document);
      WriteWholeFile(path, document.dump(2));
    } else {
      WriteWholeFile(path, bad.text);
    }
    DDicoHandler handler;
    Chaine error;
    EXPECT_FALSE(handler.Open(folder.Path().c_str(), &error)) << bad.what;
    const std::string message = Text(error);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the message begins with the file's path.
    EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << bad.what << ": " << message;
    for (const auto& fragment : bad.expected)
      EXPECT_NE(message.find(fragment), std::string::npos)
          << bad.what << ": \"" << fragment << "\" not in " << message;
    // Nothing was loaded, and the handler opens a good file afterwards.
    EXPECT_FALSE(handler.IsOpen()) << bad.what;
    // The lock can be taken on a handler that has nothing open, and the walk needs it even when
    // there is nothing to find.
    handler.Lock(1);
    EXPECT_EQ(handler.m_Dico.EnumRubrics(1), nullptr) << bad.what;
    handler.UnLock(1);
    EXPECT_EQ(handler.FindItem(sample.code), nullptr) << bad.what;
    // The same handler is used again on purpose, to show that a refused file leaves nothing behind
    // that would hinder the next Open.
    WriteWholeFile(path, good);
    EXPECT_TRUE(handler.Open(folder.Path().c_str(), &error)) << bad.what << ": " << Text(error);
  }
}

// Bytes within the record of 20 built below. Every row stays inside that length, so a refusal can
// come only from the overlap.
struct Placement {
  unsigned long offset, size;
  bool skipped;
};

// Variables share bytes only where a skipped one covers the other; the cases nest, sit side
// by side and repeat the same bytes, in several orders of the file.
TEST(DictionaryOverlaps, AreAcceptedExactlyWhereASkippedVariableCoversTheOther) {
  // Each pair that shares bytes is judged on its own, and equal ranges count as covering. A
  // skipped 0 to 9 covers 0 to 3 and 4 to 7, so those rows pass. Skipped variables at 0 to 9 and 5
  // to 14 share bytes 5 to 9 but neither holds the other, so they are refused. In the last row the
  // skipped 0 to 19 covers both others, yet 0 to 9 and 5 to 14 still clash with each other.
  const std::vector<std::pair<std::vector<Placement>, bool>> cases = {
      {{{0, 4, false}, {4, 4, false}}, true},
      {{{0, 10, true}, {0, 4, false}, {4, 4, false}, {10, 2, false}}, true},
      {{{0, 20, true}, {0, 10, true}, {2, 2, false}, {12, 3, false}}, true},
      {{{0, 10, false}, {0, 10, true}}, true},
      {{{0, 10, true}, {0, 10, true}, {3, 3, false}}, true},
      {{{0, 10, true}, {0, 10, false}, {0, 10, true}}, true},
      {{{2, 4, false}, {0, 10, true}}, true},
      {{{0, 10, false}, {2, 4, false}}, false},
      {{{0, 10, false}, {2, 4, true}}, false},
      {{{0, 4, true}, {0, 10, false}}, false},
      {{{0, 10, true}, {5, 10, true}}, false},
      {{{0, 10, false}, {0, 10, true}, {2, 2, false}}, false},
      {{{0, 10, false}, {0, 10, true}, {2, 2, true}}, false},
      {{{0, 10, true}, {0, 10, false}, {0, 10, false}}, false},
      {{{0, 20, true}, {0, 10, false}, {5, 10, true}}, false},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const auto& [placements, accepted] = cases[c];
    ScratchFolder folder;
    DDicoBuilder builder;
    const unsigned long table = builder.AddTable("T", "T.DAT", 20);
    for (std::size_t i = 0; i < placements.size(); ++i) {
      // The names differ within the table because a repeated name would be refused for a reason of
      // its own.
      const std::string name = "V" + std::to_string(i);
      builder.AddVariable(table, {.name = name.c_str(),
                                  .offset = placements[i].offset,
                                  .size = placements[i].size,
                                  .skipped = placements[i].skipped});
    }
    Chaine error;
    // AddVariable is not expected to report anything here: the layout is judged as a whole in
    // Save, whose result is the verdict of the row.
    EXPECT_EQ(builder.Save(folder.Path().c_str(), &error), accepted) << "case " << c << ": " << Text(error);
    if (!accepted) {
      EXPECT_NE(Text(error).find("neither is a skipped variable covering the other"), std::string::npos)
          << "case " << c << ": " << Text(error);
    }
  }
}

TEST_F(DictionaryFile, MissingFileAndBadBuilderCallsAreReported) {
  ScratchFolder empty;
  DDicoHandler handler;
  Chaine error;
  EXPECT_FALSE(handler.Open(empty.Path().c_str(), &error));
  EXPECT_NE(Text(error).find("cannot open the dictionary file"), std::string::npos) << Text(error);

  DDicoBuilder builder;
  const unsigned long table = builder.AddTable("T", "T.DAT", 10);
  // The table's identifier is 1, so this asks for 101, which the builder never gave out. AddKey
  // answers only with 0. The builder keeps the fault and Save reports it, so a caller may make
  // several calls and check once.
  EXPECT_EQ(builder.AddKey(table + 100, 0), 0u);
  EXPECT_FALSE(builder.Save(empty.Path().c_str(), &error));
  EXPECT_NE(Text(error).find("AddKey: 101 is not a table of the builder"), std::string::npos) << Text(error);

  DDicoBuilder overlapping;
  const unsigned long t = overlapping.AddTable("T", "T.DAT", 10);
  overlapping.AddVariable(t, {.name = "A", .offset = 0, .size = 6});
  // A takes bytes 0 to 5 and B bytes 4 to 9, so they share 4 and 5, and neither is skipped.
  overlapping.AddVariable(t, {.name = "B", .offset = 4, .size = 6});
  EXPECT_FALSE(overlapping.Save(empty.Path().c_str(), &error));
  EXPECT_NE(Text(error).find("overlap variable \"A\""), std::string::npos) << Text(error);
  EXPECT_FALSE(handler.Open(empty.Path().c_str()));  // nothing was written
}

}  // namespace
