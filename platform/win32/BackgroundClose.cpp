#include "platform/win32/BackgroundClose.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/win32/Win32Handles.h"

namespace {

// The queue of handles and the thread that closes them. Never destroyed, as the table of live
// handles is not (Win32Handles.cpp): a static destructor may still give it a handle after the
// end, which it then closes at once.
class Closer {
 public:
  void Close(HANDLE handle) noexcept {
    std::unique_lock<std::mutex> guard(lock_);
    if (ended_) {
      guard.unlock();
      CloseHandle(handle);
      return;
    }
    pending_.push_back(handle);
    if (running_) return;
    // A thread that ended on its own is joined before the next one starts.
    if (worker_.joinable()) worker_.join();
    try {
      worker_ = std::thread([this] { Run(); });
      running_ = true;
    } catch (const std::system_error&) {
      pending_.pop_back();
      guard.unlock();
      CloseHandle(handle);
    }
  }

  // Closes what is left and joins the thread; later calls close at once.
  void End() noexcept {
    std::unique_lock<std::mutex> guard(lock_);
    ended_ = true;
    std::thread worker = std::move(worker_);
    guard.unlock();
    if (worker.joinable()) worker.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!pending_.empty()) {
      const HANDLE handle = pending_.front();
      pending_.pop_front();
      guard.unlock();
      CloseHandle(handle);
      guard.lock();
    }
    running_ = false;
  }

  std::mutex lock_;
  std::deque<HANDLE> pending_;
  std::thread worker_;
  bool running_ = false;  // a thread is closing pending_, and will see what is added
  bool ended_ = false;
};

Closer& TheCloser() {
  alignas(Closer) static unsigned char storage[sizeof(Closer)];
  static Closer* closer = new (storage) Closer;
  return *closer;
}

// Ends the closer when the module is unloaded or the process exits, so that no thread runs
// this module's code after that.
struct CloserEnd {
  ~CloserEnd() { TheCloser().End(); }
} closerEnd;

}  // namespace

void CloseHandleInBackground(HANDLE handle) noexcept { TheCloser().Close(handle); }
