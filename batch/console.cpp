// Standard error of spectra-batch.
#include "batch/console.h"

#include <cstdio>

namespace spectra::batch {

std::string message_line(std::string_view what) {
  std::string line = "spectra-batch: ";
  line += what;
  line += '\n';
  return line;
}

// A line of 0 or less means none: "path: what" rather than "path:12: what".
std::string message_line(const records::read_error& e) {
  if (e.line > 0) return message_line(e.path + ":" + std::to_string(e.line) + ": " + e.what);
  return message_line(e.path + ": " + e.what);
}

// The text must end in a newline, or the redrawn bar joins its last line.
void console::say(std::string_view lines) {
  const std::lock_guard lock(m_);
  take_bar_off();
  std::fwrite(lines.data(), 1, lines.size(), stderr);
  std::fputs(bar_.c_str(), stderr);
}

void console::draw(const std::string& text, bool last) {
  const std::lock_guard lock(m_);
  take_bar_off();
  std::fputs(text.c_str(), stderr);
  // A last bar leaves bar_ empty, so later messages neither wipe nor redraw it.
  bar_ = last ? std::string() : text;
  if (last) std::fputc('\n', stderr);
}

void console::end() {
  const std::lock_guard lock(m_);
  // Clearing bar_ makes a second end, such as the destructor's after a finished bar, write
  // nothing.
  if (!bar_.empty()) std::fputc('\n', stderr);
  bar_.clear();
}

void console::take_bar_off() {
  // Returns to the line's start, blanks the bar's width, returns again.
  if (!bar_.empty()) std::fprintf(stderr, "\r%*s\r", static_cast<int>(bar_.size()), "");
}

console& standard_error() {
  static console c;
  return c;
}

void say(std::string_view what) { standard_error().say(message_line(what)); }

void progress_bar::show(std::size_t done) const {
  // A total of 0 draws nothing, which also keeps the divisions below from dividing by zero.
  if (!on_ || total_ == 0) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0.0;
  constexpr int width = 30;
  // Integer share: 50 of 200 files fills 30 × 50 / 200 = 7 cells; at 10 s the rate is 5 files/s
  // and 30 s are left.
  const int filled = static_cast<int>(width * done / total_);
  char text[160];
  std::snprintf(text, sizeof text, "[%.*s%*s] %zu/%zu files, %.1f files/s, %.0f s left ", filled,
                "##############################", width - filled, "", done, total_, rate, left);
  standard_error().draw(text, done == total_);
}

}  // namespace spectra::batch
