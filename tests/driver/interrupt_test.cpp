// Interrupts at spread moments of whole runs: each run ends, with the text, status, console
// lines and file an interrupt gives wherever it comes.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "black_box.h"

namespace spectra::black_box {
namespace {

constexpr const char* answers = "t.txt\n0.05\nout.csv\n";

// Interrupts per run of the test, and the limit after which a run that has not ended counts as
// hung (a guard only: a run lasts a small part of a second).
int interrupted_runs() {
  const char* n = std::getenv("SPECTRA_INTERRUPT_RUNS");
  return n != nullptr ? std::atoi(n) : 300;
}
constexpr auto hang_limit = std::chrono::seconds(20);

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Waits until the child runs the program itself: before its exec the signal would only end the
// test's own forked copy, which has not yet set up its standard output.
void wait_for_exec(running& child) {
  const std::string bin = fs::canonical(SPECTRA_BIN).string();
  const std::string exe = "/proc/" + std::to_string(child.pid()) + "/exe";
  const auto limit = std::chrono::steady_clock::now() + hang_limit;
  while (!child.ended() && std::chrono::steady_clock::now() < limit) {
    char target[4096];
    const ssize_t n = ::readlink(exe.c_str(), target, sizeof target);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == bin) return;
    std::this_thread::yield();
  }
}

// What one interrupted run may leave: the signal's default end before the handler is set up, a
// run that ended first, or the interrupt's end with what was written so far (the output file, if
// opened, cut at a line end: its header, then the lines handed over before the interrupt).
testing::AssertionResult plausible(const outcome& got, const std::optional<std::string>& file,
                                   const std::string& full_out, const std::string& full_file) {
  if (got.status == "signal 2") {
    if (got.out.empty() && got.err.empty() && !file) return testing::AssertionSuccess();
  } else if (got.status == "exit 0") {
    if (got.out == full_out && got.err.empty() && file == full_file) {
      return testing::AssertionSuccess();
    }
  } else if (got.status == "exit 1" && got.err == "Interrupt\n" && starts_with(full_out, got.out)) {
    if (!file) return testing::AssertionSuccess();
    if (starts_with(full_file, *file) && (file->empty() || file->back() == '\n')) {
      return testing::AssertionSuccess();
    }
  }
  return testing::AssertionFailure()
         << got.status << ", standard error \"" << escaped(got.err) << "\", standard output "
         << got.out.size() << " bytes, file "
         << (file ? std::to_string(file->size()) + " bytes" : std::string("absent"));
}

// Interrupts at moments spread over whole runs, from a fixed seed: before the handlers are set
// up, in the dialogue, the table read, the sweep and the writing of the lines. The interrupted
// thread may be inside the allocator or the output's buffer at any of them; no run may hang.
TEST(interrupt, at_spread_moments_every_run_ends_as_an_interrupt_does) {
  const std::string table = make_table(200, 0.01, 2);
  std::string full_out, full_file;
  std::chrono::nanoseconds whole{};
  {
    scratch s;
    s.put("t.txt", table);
    const auto start = std::chrono::steady_clock::now();
    const outcome got = s.run(answers);
    whole = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(got.status, "exit 0") << escaped(got.err);
    full_out = got.out;
    full_file = slurp(s.work() / "out.csv");
  }
  std::mt19937 moments(20261215);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(whole);
  std::uniform_int_distribution<long> delay(0, span.count());
  const int runs = interrupted_runs();
  std::vector<long> delays(static_cast<std::size_t>(runs));
  for (long& d : delays) d = delay(moments);
  // A few runs at once, each its own moments: the runs are short, starting them is not.
  constexpr int at_once = 4;
  std::atomic<int> hung{0}, interrupted{0};
  std::vector<std::thread> runners;
  for (int r = 0; r < at_once; ++r) {
    runners.emplace_back([&, r] {
      for (int k = r; k < runs && hung.load() < 3; k += at_once) {
        SCOPED_TRACE("run " + std::to_string(k));
        scratch s;
        s.put("t.txt", table);
        running child = s.start(launch{}, answers);
        wait_for_exec(child);
        std::this_thread::sleep_for(std::chrono::microseconds(delays[static_cast<std::size_t>(k)]));
        child.send(SIGINT);
        const auto limit = std::chrono::steady_clock::now() + hang_limit;
        while (!child.ended() && std::chrono::steady_clock::now() < limit) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!child.ended()) {
          ++hung;
          ADD_FAILURE() << "the run hung after its interrupt";
          child.send(SIGKILL);
          child.wait();
          continue;
        }
        const outcome got = child.wait();
        std::optional<std::string> file;
        if (fs::exists(s.work() / "out.csv")) file = slurp(s.work() / "out.csv");
        EXPECT_TRUE(plausible(got, file, full_out, full_file));
        if (got.status == "exit 1") ++interrupted;
      }
    });
  }
  for (std::thread& t : runners) t.join();
  EXPECT_EQ(hung.load(), 0);
  // Most moments fall inside the run; a test whose runs all ended first would prove nothing.
  EXPECT_GT(interrupted.load(), runs / 4) << "too few runs were interrupted";
  std::printf("%d runs, %d interrupted, %d hung\n", runs, interrupted.load(), hung.load());
}

}  // namespace
}  // namespace spectra::black_box
