// Standard error of spectra-batch: its messages, and the progress bar drawn under them.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "records/read.h"

namespace spectra::batch {

// Returns `what` as a whole line of spectra-batch's standard error.
std::string message_line(std::string_view what);

// Returns the line of a read error: its path, its line when it has one, and what is wrong.
std::string message_line(const records::read_error& e);

// Standard error, shared by the messages and the progress bar: a message takes the bar off its
// line and draws it again under itself, so that each message starts a line of its own.
class console {
 public:
  // Writes `lines`, whole lines.
  void say(std::string_view lines);
  // Draws the bar `text` in place of the last; the last bar stays, its line ended.
  void draw(const std::string& text, bool last);
  // Ends the line of a bar left drawn, so that whatever follows starts its own.
  void end();

 private:
  void take_bar_off();
  std::mutex m_;
  std::string bar_;  // on the last line, or empty
};

// Returns the one console of the process.
console& standard_error();

// Says `what` on standard error, as a line of spectra-batch.
void say(std::string_view what);

// A progress bar on standard error: files done, rate and time left.
class progress_bar {
 public:
  progress_bar(bool on, std::size_t total)
      : on_(on), total_(total), start_(std::chrono::steady_clock::now()) {}
  progress_bar(const progress_bar&) = delete;
  progress_bar& operator=(const progress_bar&) = delete;
  // Draws the bar at `done` files of the total.
  void show(std::size_t done) const;
  // Ends the bar's line if the run ends before its last file.
  ~progress_bar() { standard_error().end(); }

 private:
  bool on_;
  std::size_t total_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace spectra::batch
