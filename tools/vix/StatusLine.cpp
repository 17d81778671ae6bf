/*
 * Draws and wipes a terminal line in place, and composes the text a key build shows there. A
 * drawing passes through the due test, which the terminal check and the time of the last drawing
 * decide. Clearing resets that state, and the destructor clears too.
 */
#include "tools/vix/StatusLine.h"

#include <unistd.h>

#include <cstdio>

#include "tools/vix/Text.h"

namespace {

void WriteAll(int descriptor, const std::string& text) {
  // write may accept only part of the text, so the loop resumes after the bytes taken; an error
  // drops the rest.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace

StatusLine::StatusLine(int descriptor, std::function<Clock::time_point()> now)
    : descriptor_(descriptor),
      enabled_(IsTerminal(descriptor)),
      colours_(ColoursWanted(descriptor)),
      now_(std::move(now)) {}

// With nothing on screen the period is ignored, so the first text, or the first after Clear,
// appears at once.
bool StatusLine::IsDue() const { return enabled_ && (!drawn_ || now_() - last_ >= kRedrawPeriod); }

void StatusLine::Show(const std::string& text) {
  if (!IsDue()) return;
  last_ = now_();
  drawn_ = true;
  ++draws_;
  // The closing erase removes the tail of a longer previous text.
  WriteAll(descriptor_, "\r" + text + "\x1b[K");
}

void StatusLine::Clear() {
  if (!drawn_) return;
  WriteAll(descriptor_, "\r\x1b[K");
  drawn_ = false;
}

std::string BuildStatus(const StatusLine& line, const std::string& index, const std::string& file,
                        unsigned long records, double seconds, const BuildProgressSource& progress) {
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.1f s", seconds);
  std::string text = "building " + index + " on " + file + " (" + std::to_string(records) + " records) " +
                     (line.Colours() ? std::string("\x1b[1m") + elapsed + "\x1b[0m" : std::string(elapsed));
  BuildProgress now;
  // An empty `progress` is tested first, since calling an empty std::function throws.
  if (progress && progress(file, now)) text += ": " + ProgressText(now);
  return text;
}
