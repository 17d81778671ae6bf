#pragma once
// StatusLine: one line redrawn in place on a terminal (carriage return, the text, clear to the
// end of the line), at most 10 times a second, and wiped at the end. On anything but a terminal
// it draws nothing, so redirected output and JSON documents never carry it. Colours only when
// wanted (NO_COLOR unset or empty).
//
// Thread-safety: one thread.

#include <chrono>
#include <functional>
#include <string>

#include "tools/vix/BuildProgress.h"

class StatusLine {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kRedrawPeriod = std::chrono::milliseconds(100);

  // Draws on `descriptor` when it is a terminal; `now` reads the clock (a test moves it).
  explicit StatusLine(int descriptor, std::function<Clock::time_point()> now = &Clock::now);
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;
  ~StatusLine() { Clear(); }

  bool IsShown() const { return enabled_; }
  bool Colours() const { return colours_; }
  // True when Show would draw now: on a terminal, and the last drawing at least kRedrawPeriod
  // old. A caller whose text costs something to make asks first.
  bool IsDue() const;
  // Draws `text` when the line is due.
  void Show(const std::string& text);
  // Wipes the line, if one was drawn.
  void Clear();
  // How many times the line was drawn.
  unsigned Draws() const { return draws_; }

 private:
  int descriptor_;
  bool enabled_;
  bool colours_;
  std::function<Clock::time_point()> now_;
  Clock::time_point last_{};
  bool drawn_ = false;
  unsigned draws_ = 0;
};

// The status line of a key build: the index, the file and its record count, the elapsed time
// (bold in colour), and the engine's progress when `progress` reports a build on the file (its
// phase by name, with done of total in a phase that counts: ProgressText).
std::string BuildStatus(const StatusLine& line, const std::string& index, const std::string& file,
                        unsigned long records, double seconds, const BuildProgressSource& progress);
