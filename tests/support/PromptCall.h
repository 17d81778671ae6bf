#pragma once
// For tests of opens that must never wait on a FIFO: ReturnsPromptly runs a call on a thread
// and tells whether it returned within two seconds. A call still waiting then is released, so
// that the test fails instead of hanging: the FIFO is opened from both ends (which ends any
// wait for a reader or a writer) and closed again (which ends any read with end of file).
// Thread-safety: one call at a time.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

inline bool ReturnsPromptly(const std::string& fifo, const std::function<void()>& call) {
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(2)) == std::future_status::ready) return true;
  const int bothEnds = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::close(bothEnds);
  done.wait();
  return false;
}

// Makes a FIFO at path; false when the file system refuses.
inline bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0; }
