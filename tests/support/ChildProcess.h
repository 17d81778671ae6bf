#pragma once
// Test processes: the test binary re-runs itself as a child that plays one named role (open a
// file and hold it, contend for a lock, ...). A role reads its orders on standard input and
// reports on standard output, one line each; it ends when its input closes or it is killed.
// The same object runs a program of the project (the administration tool) as a child.

#include <sys/types.h>

#include <string>
#include <vector>

using ChildRole = int (*)(const std::vector<std::string>& args);

// Registers a role under a name; call from a static initialiser of the test file.
bool RegisterChildRole(const char* name, ChildRole role);

// Runs the role named in the environment when this process is a child; returns false in the
// test process itself.
bool RunChildRoleIfAsked(int argc, char** argv, int& exitCode);

// Child side: one line to the parent, and one line from it (empty at the end of input).
void TellParent(const std::string& line);
std::string ReadFromParent();

// One child playing a role: its pid and the two pipes to it. While pid_ is above 0 the child
// has not been reaped; destroying the object kills and reaps it. Thread-safety: one thread.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  bool Start(const std::string& role, const std::vector<std::string>& args = {});
  // Starts another program (a path) with `args`; `environment` entries ("NAME=value") come
  // before the inherited ones, so they win; standard error goes to the file `errorFile` when
  // one is named (else it is inherited).
  bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& environment = {}, const std::string& errorFile = {});
  // The child's next line; empty when it ended or said nothing within the time-out.
  std::string ReadLine(int timeoutMilliseconds = 20000);
  // Everything the child writes until its output ends; what came when nothing more comes
  // within the time-out.
  std::string ReadAll(int timeoutMilliseconds = 60000);
  void Send(const std::string& line);
  void CloseInput();
  void Kill();
  // The exit code, or 128 + the signal that ended the child.
  int Wait();
  // The same once the child has ended, waiting at most `timeoutMilliseconds`; -1 when it is
  // still running then (it is left running: the destructor kills it).
  int WaitFor(int timeoutMilliseconds);
  pid_t Pid() const { return pid_; }

 private:
  bool Spawn(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& environment, const std::string& errorFile);
  // Forgets the reaped child and closes the pipes; gives its exit code as Wait does.
  int Reaped(int status);

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string pending_;
};
