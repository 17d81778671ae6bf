// The dictionary reader against real dictionaries: positions over skipped and repeated
// variables, attached segments, keys that list an element twice, keys over bytes no variable
// names, and the dictionary lock around every walk.

#include "sources/VIxReadDico.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "sources/VIxBtrvFile.h"
#include "tests/sources/SourcesTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// T (record 76): A 0+10 text; S 10+8 skipped over B 10+4 and C 14+4 integers; R 18+6 x4 text;
// N 42+30 text; SPARE 72+4 skipped over nothing else.
void FillKeys(DDicoBuilder& b, unsigned long table) {
  b.AddVariable(table, {.name = "A", .offset = 0, .size = 10, .type = 0});
  b.AddVariable(table, {.name = "S", .offset = 10, .size = 8, .type = 4, .skipped = true});
  b.AddVariable(table, {.name = "B", .offset = 10, .size = 4, .type = 1});
  b.AddVariable(table, {.name = "C", .offset = 14, .size = 4, .type = 1});
  const unsigned long r = b.AddVariable(table, {.name = "R", .offset = 18, .size = 6, .type = 0, .count = 4});
  b.AddVariable(table, {.name = "N", .offset = 42, .size = 30, .type = 0});
  b.AddVariable(table, {.name = "SPARE", .offset = 72, .size = 4, .type = 0, .skipped = true});
  using Segment = DDicoBuilder::Segment;
  // Over the skipped S: its first variable that is not skipped, B, with the length of S.
  const unsigned long k0 = b.AddKey(table, 0);
  b.AddSegment(k0, Segment{.position = 10, .size = 8});
  const unsigned long k1 = b.AddKey(table, 1, DKey::kDuplicates | DKey::kModifiable);
  b.AddSegment(k1, Segment{.position = 30, .size = 6});  // R element 2, whole
  b.AddSegment(k1, Segment{.position = 33, .size = 3});  // inside R element 2 again: left out
  b.AddSegment(k1, DDicoBuilder::AttachedSegment{.variable = r, .element = 9, .flags = DSegment::kDescending});
  b.AddSegment(k1, Segment{.position = 42, .size = 12, .flags = DSegment::kCaseInsensitive});
  // The same element twice, in both directions: the first wins.
  const unsigned long k2 = b.AddKey(table, 2, DKey::kModifiable);
  b.AddSegment(k2, Segment{.position = 0, .size = 10});
  b.AddSegment(k2, Segment{.position = 0, .size = 10, .flags = DSegment::kDescending});
  // Over bytes only the skipped SPARE names.
  const unsigned long k3 = b.AddKey(table, 3, DKey::kDuplicates);
  b.AddSegment(k3, Segment{.position = 72, .size = 4});
  // The segments of key 0 again.
  const unsigned long k4 = b.AddKey(table, 4);
  b.AddSegment(k4, Segment{.position = 10, .size = 8});
}

const Lines kExpectedKeys = {"0!:B{8}", "1!:R[2],-R[1],N{12}*%%DM", "2!:A%%M", "3!:SPARE%%D", "4!:B{8}"};

TEST(VIxReadDico, EachKeyBecomesAMandatoryIndexOfItsVariables) {
  TestDossier dossier(76, FillKeys);
  ASSERT_TRUE(dossier.IsOpen());
  const VIxReadDico reader(dossier.Table());
  VIxIndexSet set;
  set.Add(IndexFromText("LEFT", 9));
  EXPECT_TRUE(reader.Read(set));
  EXPECT_EQ(Describe(set), kExpectedKeys);
  // Two keys on the same segments: two equal indexes.
  EXPECT_TRUE(set.FromPos(0).IsSameAs(set.FromPos(4)));

  for (int number = 0; number < 5; ++number) {
    EXPECT_EQ(Describe(SetOf({reader.BuildIndex(number)})), Lines{kExpectedKeys[number]}) << number;
    EXPECT_EQ(Describe(SetOf({reader.BuildIndex(dossier.Table()->GetKey(number))})), Lines{kExpectedKeys[number]});
  }
  // No key of that number, or no key: an empty index.
  for (const VIxIndex& none : {reader.BuildIndex(5), reader.BuildIndex(nullptr)}) {
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_EQ(none.KeyNumber(), -1);
    EXPECT_FALSE(none.IsMandatory());
  }
}

TEST(VIxReadDico, ATableWithoutKeysReadsAsAnEmptySet) {
  TestDossier dossier(10, [](DDicoBuilder& b, unsigned long table) {
    b.AddVariable(table, {.name = "A", .offset = 0, .size = 10, .type = 0});
  });
  VIxIndexSet set;
  set.Add(IndexFromText("LEFT", 9));
  EXPECT_TRUE(VIxReadDico(dossier.Table()).Read(set));
  EXPECT_EQ(set.Count(), 0u);
}

// Both readers name a key's bytes alike: after the first variable that is not skipped, else
// the first skipped one (SPARE, skipped over nothing else), else by position (bytes 16 to 19,
// which no variable names). So every key the dictionary defines is found as the file's system
// index.
TEST(VIxReadDico, BothReadersNameTheBytesOfAKeyAlike) {
  TestDossier dossier(20, [](DDicoBuilder& b, unsigned long table) {
    b.AddVariable(table, {.name = "A", .offset = 0, .size = 10, .type = 0});
    b.AddVariable(table, {.name = "SPARE", .offset = 10, .size = 4, .type = 0, .skipped = true});
    b.AddVariable(table, {.name = "OVER", .offset = 14, .size = 2, .type = 0, .skipped = true});
    b.AddVariable(table, {.name = "UNDER", .offset = 14, .size = 2, .type = 0});
    using Segment = DDicoBuilder::Segment;
    b.AddSegment(b.AddKey(table, 0), Segment{.position = 10, .size = 4});
    b.AddSegment(b.AddKey(table, 1, DKey::kDuplicates), Segment{.position = 16, .size = 4});
    b.AddSegment(b.AddKey(table, 2), Segment{.position = 14, .size = 2});
  });
  MakeDataFile(dossier.DataFile(), 20, 4096,
               {{{11, 4, 0, BTRV_TYPE_ZSTRING, 0}},
                {{17, 4, BTRV_KEY_DUPLICATES, BTRV_TYPE_UNSIGNED_BINARY, 1}},
                {{15, 2, 0, BTRV_TYPE_ZSTRING, 2}}});
  VIxIndexSet file;
  VIxBtrvFile data(dossier.Table(), "", "");
  ASSERT_TRUE(data.Read(file)) << data.GetLastError();
  VIxIndexSet dictionary;
  VIxReadDico(dossier.Table()).Read(dictionary);
  EXPECT_EQ(Describe(dictionary), (Lines{"0!:SPARE", "1!:\x01@16+4%%D", "2!:UNDER"}));
  EXPECT_EQ(Describe(file), (Lines{"0:SPARE", "1!:\x01@16+4%%D", "2:UNDER"}));
  EXPECT_EQ(dictionary.GetExtraIndexesIn(file).Count(), 0u);
  file.SetMandatoryFrom(dictionary);
  EXPECT_EQ(Describe(file), (Lines{"0!:SPARE", "1!:\x01@16+4%%D", "2!:UNDER"}));
}

TEST(VIxReadDico, EveryWalkHoldsTheDictionaryLockAndNestsInsideTheCallersOwn) {
  TestDossier dossier(76, FillKeys);
  DRubricTable* table = dossier.Table();
  const VIxReadDico reader(table);
  const std::pair<const char*, std::function<void()>> walks[] = {
      {"Read",
       [&] {
         VIxIndexSet set;
         reader.Read(set);
       }},
      {"BuildIndex(number)", [&] { reader.BuildIndex(1); }},
      {"BuildIndex(key)", [&] { reader.BuildIndex(table->GetKey(1)); }},
      {"GetVariable",
       [&] {
         unsigned long offset = 0;
         unsigned short element = 0;
         VIxBtrvFile::GetVariable(table, 30, offset, element);
       }},
  };
  for (const auto& [name, walk] : walks) {
    // Another thread holds the lock for a while: the walk waits for it.
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    std::thread holder([&] {
      dossier.Handler().Lock(1);
      held = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      released = true;
      dossier.Handler().UnLock(1);
    });
    while (!held) std::this_thread::yield();
    walk();
    EXPECT_TRUE(released) << name;
    holder.join();

    // Inside this thread's own bracket the walk nests and gives back only its own level.
    dossier.Handler().Lock(1);
    walk();
    std::atomic<bool> entered{false};
    std::thread other([&] {
      dossier.Handler().Lock(1);
      entered = true;
      dossier.Handler().UnLock(1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered) << name;
    dossier.Handler().UnLock(1);
    other.join();
    EXPECT_TRUE(entered) << name;
  }
}

TEST(VIxReadDico, GetVariableSkipsSkippedVariablesAndGivesTheElementAndOffset) {
  TestDossier dossier(76, FillKeys);
  struct Case {
    unsigned int position;
    const char* variable;  // null: none
    unsigned short element;
    unsigned long offset;
  };
  const Case cases[] = {{0, "A", 0, 0},      {9, "A", 0, 9},      {10, "B", 0, 0},     {17, "C", 0, 3},
                        {18, "R", 0, 0},     {35, "R", 2, 5},     {41, "R", 3, 5},     {71, "N", 0, 29},
                        {72, nullptr, 7, 7}, {75, nullptr, 7, 7}, {76, nullptr, 7, 7}, {4294967295u, nullptr, 7, 7}};
  for (const Case& c : cases) {
    unsigned long offset = 7;
    unsigned short element = 7;
    const DVariable* found = VIxBtrvFile::GetVariable(dossier.Table(), c.position, offset, element);
    EXPECT_STREQ(found == nullptr ? nullptr : static_cast<const char*>(found->GetDDFName()), c.variable)
        << c.position;
    EXPECT_EQ(element, c.element) << c.position;
    EXPECT_EQ(offset, c.offset) << c.position;
  }
}

}  // namespace
