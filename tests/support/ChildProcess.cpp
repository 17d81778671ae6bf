/*
 * Runs programs as children with their standard input and output on pipes, and also holds the
 * child's side of the talk. Start runs the current binary again with a role name in its
 * environment; there RunChildRoleIfAsked finds the registered function and hands back its exit
 * code. Lines ended by a newline then pass from Send to ReadFromParent and from TellParent to
 * ReadLine. Wait and WaitFor close the child's input, and once it is reaped its output pipe is
 * closed too, so output has to be read before.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

extern char** environ;

namespace {

constexpr const char* kRoleVariable = "VORMAK_TEST_CHILD_ROLE";

std::map<std::string, ChildRole>& Roles() {
  // Roles are registered from static initialisers of other source files, whose order is not fixed;
  // a static inside the function is built at the first use, whichever comes first.
  static std::map<std::string, ChildRole> roles;
  return roles;
}

}  // namespace

bool RegisterChildRole(const char* name, ChildRole role) {
  Roles()[name] = role;
  return true;
}

bool RunChildRoleIfAsked(int argc, char** argv, int& exitCode) {
  const char* role = std::getenv(kRoleVariable);
  if (role == nullptr) return false;
  auto found = Roles().find(role);
  // 99 tells the parent that no role of that name is registered. The role gets the arguments
  // without the program name.
  exitCode = found == Roles().end() ? 99 : found->second(std::vector<std::string>(argv + 1, argv + argc));
  return true;
}

void TellParent(const std::string& line) {
  std::string text = line + "\n";
  (void)!write(STDOUT_FILENO, text.data(), text.size());
}

std::string ReadFromParent() {
  std::string line;
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    Kill();
    Wait();
  }
}

bool ChildProcess::Start(const std::string& role, const std::vector<std::string>& args) {
  return Spawn("/proc/self/exe", args, {std::string(kRoleVariable) + "=" + role}, {});
}

bool ChildProcess::StartProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& environment, const std::string& errorFile) {
  return Spawn(program, args, environment, errorFile);
}

bool ChildProcess::Spawn(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, const std::string& errorFile) {
  int input[2];
  int output[2];
  // Close-on-exec keeps the pipe ends out of children; only the copies dup2 makes on descriptors 0
  // and 1 survive. A child that inherited the writing end of an input pipe would keep that input
  // from ever ending.
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  if (!errorFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  std::vector<std::string> variables = environment;
  for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
  std::vector<char*> envp;
  // Pointers are taken only once the vector is complete: adding a string could move the others and
  // leave earlier pointers dangling. The arguments below follow the same order.
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string self = program;
  std::vector<std::string> arguments = args;
  std::vector<char*> argv = {self.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  // If the parent kept this writing end open, reads from fromChild_ would never see the end of the
  // child's output.
  close(output[1]);
  toChild_ = input[1];
  fromChild_ = output[0];
  if (failed != 0) pid_ = -1;
  return failed == 0;
}

std::string ChildProcess::ReadLine(int timeoutMilliseconds) {
  for (;;) {
    std::string::size_type end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    struct pollfd ready = {fromChild_, POLLIN, 0};
    // The time-out starts afresh with each piece that arrives. Text without a newline stays in
    // pending_, where a later ReadLine can complete it or ReadAll return it.
    if (poll(&ready, 1, timeoutMilliseconds) <= 0) return {};
    char buffer[256];
    ssize_t got = read(fromChild_, buffer, sizeof buffer);
    if (got <= 0) return {};
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

std::string ChildProcess::ReadAll(int timeoutMilliseconds) {
  // ReadLine may have read beyond the line it returned; those bytes come first here.
  std::string all = std::move(pending_);
  pending_.clear();
  for (;;) {
    struct pollfd ready = {fromChild_, POLLIN, 0};
    if (poll(&ready, 1, timeoutMilliseconds) <= 0) return all;
    char buffer[4096];
    ssize_t got = read(fromChild_, buffer, sizeof buffer);
    if (got <= 0) return all;
    all.append(buffer, static_cast<size_t>(got));
  }
}

void ChildProcess::Send(const std::string& line) {
  std::string text = line + "\n";
  (void)!write(toChild_, text.data(), text.size());
}

void ChildProcess::CloseInput() {
  if (toChild_ >= 0) close(toChild_);
  toChild_ = -1;
}

void ChildProcess::Kill() {
  if (pid_ > 0) kill(pid_, SIGKILL);
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  // A role waiting in ReadFromParent ends only when its input does; with the pipe still open,
  // parent and child would wait for each other.
  CloseInput();
  int status = 0;
  waitpid(pid_, &status, 0);
  return Reaped(status);
}

int ChildProcess::WaitFor(int timeoutMilliseconds) {
  if (pid_ <= 0) return -1;
  CloseInput();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    int status = 0;
    // WNOHANG makes waitpid give 0 while the child runs, so it is asked again every 5 ms. The
    // input stays closed even if the time runs out.
    if (waitpid(pid_, &status, WNOHANG) == pid_) return Reaped(status);
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int ChildProcess::Reaped(int status) {
  // Once reaped, the pid may be given to another process, so Kill and the destructor must no
  // longer use it.
  pid_ = -1;
  if (fromChild_ >= 0) close(fromChild_);
  fromChild_ = -1;
  // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
