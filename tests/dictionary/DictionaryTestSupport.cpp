/*
 * Builds a small sample dictionary through DDicoBuilder and supplies the child process side of the
 * tests that need a second process. WriteSampleDossier collects tables, variables and keys in one
 * builder, each child attached by the identifier its parent was given, and saves them in one step.
 * The role functions at the end run in a process started by a test: each opens the folder's
 * dictionary, then answers by a line to the parent, by its exit code, or both.
 */
#include "tests/dictionary/DictionaryTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dictionary/DDicoBuilder.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DDicoOpeners.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DVariable.h"
#include "tests/support/LockHolderNames.h"

// The process number is the caller's own, so a parent that calls this gets its own record's name,
// not that of a child it started.
std::string OpenerRecordName() {
  return DDicoOpeners::kRecordPrefix + LockHolderNames::OfThisProcess().machine + "-" + std::to_string(getpid());
}

SampleDossier WriteSampleDossier(const std::string& folder) {
  DDicoBuilder b;
  SampleDossier s{};
  s.clients = b.AddTable("CLIENTS", "CLIENTS.DAT", 104);
  s.code = b.AddVariable(s.clients, {.name = "CODE", .offset = 0, .size = 10, .type = 0});
  s.name = b.AddVariable(s.clients, {.name = "NAME", .offset = 10, .size = 30, .type = 0});
  s.birth = b.AddVariable(s.clients, {.name = "BIRTH", .offset = 40, .size = 4, .type = 4, .skipped = true});
  s.year = b.AddVariable(s.clients, {.name = "YEAR", .offset = 42, .size = 2, .type = 1});
  s.month = b.AddVariable(s.clients, {.name = "MONTH", .offset = 41, .size = 1, .type = 1});
  s.day = b.AddVariable(s.clients, {.name = "DAY", .offset = 40, .size = 1, .type = 1});
  // Twelve elements of 4 bytes from 44 end at 92, exactly where the next variable starts.
  s.amounts = b.AddVariable(s.clients, {.name = "AMOUNTS", .offset = 44, .size = 4, .type = 1, .count = 12});
  // The literal is cut in two because a hex escape takes every hex digit that follows: B is one,
  // so an unbroken text would read it as part of the escape.
  s.debit = b.AddVariable(s.clients, {.name = "D\xC9"
                                              "BIT",
                                      .offset = 92,
                                      .size = 8,
                                      .type = 29});
  s.keyCode = b.AddKey(s.clients, 0);
  b.AddSegment(s.keyCode, DDicoBuilder::Segment{.position = 0, .size = 10});
  s.keyName = b.AddKey(s.clients, 1, 0x3);
  b.AddSegment(s.keyName, DDicoBuilder::Segment{.position = 10, .size = 30, .flags = 0x400});
  b.AddSegment(s.keyName, DDicoBuilder::Segment{.position = 0, .size = 10, .flags = 0x40});
  s.keyAmount = b.AddKey(s.clients, 2);
  b.AddSegment(s.keyAmount, DDicoBuilder::AttachedSegment{.variable = s.amounts, .element = 14});
  s.keyOdd = b.AddKey(s.clients, 3);
  b.AddSegment(s.keyOdd, DDicoBuilder::Segment{.position = 40, .size = 4});
  b.AddSegment(s.keyOdd, DDicoBuilder::Segment{.position = 100, .size = 4});
  s.notes = b.AddRubric("NOTES");
  s.orders = b.AddTable("ORDERS", "ORDERS.DAT", 20, 0x10000);
  s.orderNumber = b.AddVariable(s.orders, {.name = "NUMBER", .offset = 0, .size = 8, .type = 0});
  s.orderClient = b.AddVariable(s.orders, {.name = "CLIENT", .offset = 8, .size = 10, .type = 0, .customKey = 5});
  s.orderKey = b.AddKey(s.orders, 0, 0x2);
  b.AddSegment(s.orderKey, DDicoBuilder::Segment{.position = 0, .size = 8});
  Chaine error;
  // An ASSERT returns without a value and would not compile in a function that returns one, so a
  // failed save is recorded and the identifiers are still returned.
  EXPECT_TRUE(b.Save(folder.c_str(), &error)) << static_cast<const char*>(error);
  return s;
}

namespace {

// Saves the dictionary over and over, the custom key of CLIENTS.AMOUNTS alternating between 3
// and 4, until the process is killed.
int SaveUntilKilled(DDicoHandler& handler) {
  auto* clients = dynamic_cast<DRubricTable*>(handler.m_Dico.FindRubric("CLIENTS"));
  DVariable* amounts = clients == nullptr ? nullptr : clients->FindVariable("AMOUNTS");
  if (amounts == nullptr) return 1;
  for (;;) {
    handler.Lock(1);
    // Any value but 3 becomes 3, so the first save writes 3 when the file held -1, the next writes
    // 4, then 3 again.
    amounts->m_nKeyNumber = static_cast<std::int8_t>(amounts->m_nKeyNumber == 3 ? 4 : 3);
    handler.UnLock(1);
    if (!handler.Save()) return 1;
  }
}

// Opens the dictionary of the folder in args[0]; tells the parent whether it opened.
bool OpenAndTell(const std::vector<std::string>& args, DDicoHandler& handler) {
  Chaine error;
  // The count is tested first, so args[0] is never read from an empty list; a wrong count gives a
  // refusal with an empty reason.
  const bool opened = args.size() == 1 && handler.Open(args[0].c_str(), &error);
  TellParent(opened ? std::string("opened") : "refused: " + std::string(error));
  return opened;
}

// The result of the opening is left to the line sent to the parent: a refused child also waits for
// its input to end and exits 0.
int HoldRole(const std::vector<std::string>& args) {
  DDicoHandler handler;
  OpenAndTell(args, handler);
  char c = 0;
  // Bytes received are dropped; end of input or a read error ends the wait.
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  handler.Close();
  return 0;
}

int SaveLoopRole(const std::vector<std::string>& args) {
  DDicoHandler handler;
  return OpenAndTell(args, handler) ? SaveUntilKilled(handler) : 1;
}

int TryOpenRole(const std::vector<std::string>& args) {
  DDicoHandler handler;
  Chaine error;
  if (args.size() == 1 && handler.Open(args[0].c_str(), &error)) return 0;
  // The exit code 2 depends on this wording in the handler's error text; if the message changes, a
  // held folder is reported as 1.
  return std::string(error).find("held exclusively by another process") != std::string::npos ? 2 : 1;
}

// Initialising these constants is what registers the roles; the names must match those the tests
// pass to ChildProcess::Start.
const bool kHoldRole = RegisterChildRole("hold", &HoldRole);
const bool kSaveLoopRole = RegisterChildRole("save-loop", &SaveLoopRole);
const bool kTryOpenRole = RegisterChildRole("try-open", &TryOpenRole);

}  // namespace
