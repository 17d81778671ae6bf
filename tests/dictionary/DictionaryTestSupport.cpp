#include "tests/dictionary/DictionaryTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dictionary/DDicoBuilder.h"
#include "sources/dictionary/DDicoHandler.h"
#include "sources/dictionary/DRubricTable.h"
#include "sources/dictionary/DVariable.h"

extern char** environ;

SampleDossier WriteSampleDossier(const std::string& folder) {
  DDicoBuilder b;
  SampleDossier s{};
  s.clients = b.AddTable("CLIENTS", "CLIENTS.DAT", 104);
  s.code = b.AddVariable(s.clients, {.name = "CODE", .offset = 0, .size = 10, .type = 0});
  s.name = b.AddVariable(s.clients, {.name = "NAME", .offset = 10, .size = 30, .type = 0});
  s.birth = b.AddVariable(s.clients, {.name = "BIRTH", .offset = 40, .size = 8, .type = 4, .skipped = true});
  s.year = b.AddVariable(s.clients, {.name = "YEAR", .offset = 40, .size = 4, .type = 1});
  s.month = b.AddVariable(s.clients, {.name = "MONTH", .offset = 44, .size = 2, .type = 1});
  s.day = b.AddVariable(s.clients, {.name = "DAY", .offset = 46, .size = 2, .type = 1});
  s.amounts = b.AddVariable(s.clients, {.name = "AMOUNTS", .offset = 48, .size = 4, .type = 1, .count = 12});
  s.debit = b.AddVariable(s.clients, {.name = "D\xC9" "BIT", .offset = 96, .size = 4, .type = 29});
  s.keyCode = b.AddKey(s.clients, 0);
  b.AddSegment(s.keyCode, DDicoBuilder::Segment{.position = 0, .size = 10});
  s.keyName = b.AddKey(s.clients, 1, 0x3);
  b.AddSegment(s.keyName, DDicoBuilder::Segment{.position = 10, .size = 30, .flags = 0x400});
  b.AddSegment(s.keyName, DDicoBuilder::Segment{.position = 0, .size = 10, .flags = 0x40});
  s.keyAmount = b.AddKey(s.clients, 2);
  b.AddSegment(s.keyAmount, DDicoBuilder::AttachedSegment{.variable = s.amounts, .element = 14});
  s.keyOdd = b.AddKey(s.clients, 3);
  b.AddSegment(s.keyOdd, DDicoBuilder::Segment{.position = 40, .size = 8});
  b.AddSegment(s.keyOdd, DDicoBuilder::Segment{.position = 100, .size = 4});
  s.notes = b.AddRubric("NOTES");
  s.orders = b.AddTable("ORDERS", "ORDERS.DAT", 20, 0x10000);
  s.orderNumber = b.AddVariable(s.orders, {.name = "NUMBER", .offset = 0, .size = 8, .type = 0});
  s.orderClient = b.AddVariable(s.orders, {.name = "CLIENT", .offset = 8, .size = 10, .type = 0, .customKey = 5});
  s.orderKey = b.AddKey(s.orders, 0, 0x2);
  b.AddSegment(s.orderKey, DDicoBuilder::Segment{.position = 0, .size = 8});
  Chaine error;
  EXPECT_TRUE(b.Save(folder.c_str(), &error)) << static_cast<const char*>(error);
  return s;
}

ChildProcess::ChildProcess(const char* role, const std::string& folder) {
  int toChild[2];
  int fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string flag = "--dictionary-child";
  std::string roleText = role;
  std::string folderText = folder;
  char* argv[] = {self.data(), flag.data(), roleText.data(), folderText.data(), nullptr};
  if (::posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  input_ = toChild[1];
  output_ = fromChild[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Kill();
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
}

std::string ChildProcess::ReadLine() {
  std::string line;
  char c = 0;
  while (::read(output_, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

int ChildProcess::Finish() {
  ::close(input_);
  input_ = -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill() {
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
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
    amounts->m_nKeyNumber = static_cast<std::int8_t>(amounts->m_nKeyNumber == 3 ? 4 : 3);
    handler.UnLock(1);
    if (!handler.Save()) return 1;
  }
}

}  // namespace

int RunDictionaryChild(const std::string& role, const std::string& folder) {
  DDicoHandler handler;
  Chaine error;
  const bool opened = handler.Open(folder.c_str(), &error);
  if (role == "try-open") {
    if (opened) return 0;
    return std::string(error).find("held exclusively by another process") != std::string::npos ? 2 : 1;
  }
  const std::string line = opened ? "opened\n" : "refused: " + std::string(error) + "\n";
  if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) return 1;
  if (role == "save-loop") return SaveUntilKilled(handler);
  char c = 0;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  handler.Close();
  return 0;
}
