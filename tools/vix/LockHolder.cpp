/*
 * Keeps an index lock held in a second process, steered through two pipes. Start spawns this
 * executable again with kSwitch; there Run takes the lock, answers in one line and waits. Release
 * closes the child's input, which ends that wait, and then collects the child.
 */
#include "tools/vix/LockHolder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "coordination/VIxLock.h"

extern char** environ;

int LockHolder::Run(const char* dataFile) {
  VIxLock lock(dataFile);
  const bool held = lock.Lock();
  std::printf("%s\n", held ? "held" : "refused");
  // Standard output is a pipe here and so is buffered: without the flush, Start would go on
  // waiting for the answer.
  std::fflush(stdout);
  char rest[64];
  while (held && read(STDIN_FILENO, rest, sizeof rest) > 0) {
  }
  return held ? 0 : 1;
}

LockHolder::~LockHolder() { Release(); }

bool LockHolder::Start(const std::string& dataFile) {
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0) return false;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  std::string self = "/proc/self/exe";
  std::string command = "demo";
  std::string role = kSwitch;
  std::string path = dataFile;
  std::vector<char*> argv = {self.data(), command.data(), role.data(), path.data(), nullptr};
  const bool started = posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  // Were this copy of the write end left open, a child that died without answering would never
  // give the read below an end of file.
  close(output[1]);
  toChild_ = input[1];
  fromChild_ = output[0];
  if (!started) {
    pid_ = -1;
    Release();
    return false;
  }
  char answer[16] = {};
  std::size_t got = 0;
  while (got + 1 < sizeof answer && read(fromChild_, answer + got, 1) == 1 && answer[got] != '\n') ++got;
  return std::string(answer, got) == "held";
}

void LockHolder::Release() {
  // Must come before waitpid: a child that holds the lock ends only once its input closes.
  if (toChild_ >= 0) close(toChild_);
  toChild_ = -1;
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
  pid_ = -1;
  if (fromChild_ >= 0) close(fromChild_);
  fromChild_ = -1;
}
