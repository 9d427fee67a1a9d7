// Tests of the thread pool: which shares a call runs, for one caller and for several at once, and
// the signal mask of its threads and of a thread started on its own.
#include "base/parallel.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace spectra::base {
namespace {

constexpr int most_shares = 8;

// Counts the calls of each share of one run_parallel call.
struct share_counts {
  std::array<std::atomic<int>, most_shares> calls{};
  std::function<void(int)> work() {
    return [this](int share) { calls[static_cast<std::size_t>(share)].fetch_add(1); };
  }
};

// The pool keeps the threads of a larger call: a smaller call after it must still run exactly
// its own shares, each once, and return only when they are done.
TEST(run_parallel, runs_each_share_once_whatever_ran_before) {
  const int sequence[] = {4, 2, 1, 6, 3, 8, 2, 5, 1, 7, 4};
  for (const int count : sequence) {
    SCOPED_TRACE("count " + std::to_string(count));
    share_counts c;
    const std::function<void(int)> work = c.work();
    run_parallel(count, work);
    for (int share = 0; share < most_shares; ++share) {
      EXPECT_EQ(c.calls[static_cast<std::size_t>(share)].load(), share < count ? 1 : 0)
          << "share " << share;
    }
  }
}

// Ends the test binary if it is still alive after `limit`: a hang guard, not a timing check.
class hang_guard {
 public:
  explicit hang_guard(std::chrono::seconds limit)
      : watcher_([this, limit] {
          std::unique_lock lock(m_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fputs("hung: the callers did not all return\n", stderr);
            std::abort();
          }
        }) {}
  ~hang_guard() {
    {
      const std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    watcher_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watcher_;
};

// Several threads call at once, each many times with its own share counts: every call runs its
// own shares, each once, none of another caller's, and returns; none waits for ever.
TEST(run_parallel, concurrent_callers_each_run_their_own_shares) {
  constexpr int callers = 6;
  constexpr int calls = 300;
  const hang_guard guard(std::chrono::seconds(120));
  std::array<std::string, callers> failures;
  std::vector<std::thread> threads;
  for (int c = 0; c < callers; ++c) {
    threads.emplace_back([c, &failures] {
      for (int k = 0; k < calls && failures[static_cast<std::size_t>(c)].empty(); ++k) {
        const int count = 1 + (c * 7 + k * 3) % most_shares;
        share_counts counts;
        run_parallel(count, [&](int share) {
          counts.calls[static_cast<std::size_t>(share)].fetch_add(1);
          if (share % 2 == 1) std::this_thread::yield();
        });
        for (int share = 0; share < most_shares; ++share) {
          const int got = counts.calls[static_cast<std::size_t>(share)].load();
          if (got != (share < count ? 1 : 0)) {
            failures[static_cast<std::size_t>(c)] =
                "call " + std::to_string(k) + " of count " + std::to_string(count) + ": share " +
                std::to_string(share) + " ran " + std::to_string(got) + " times";
            break;
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int c = 0; c < callers; ++c) {
    EXPECT_EQ(failures[static_cast<std::size_t>(c)], "") << "caller " << c;
  }
}

// Calls one at a time from threads other than the one that started the pool.
TEST(run_parallel, calls_from_other_threads_one_at_a_time) {
  const hang_guard guard(std::chrono::seconds(60));
  run_parallel(4, [](int) {});
  for (int k = 0; k < 20; ++k) {
    SCOPED_TRACE("thread " + std::to_string(k));
    share_counts counts;
    std::thread([&] {
      run_parallel(2 + k % 5,
                   [&](int share) { counts.calls[static_cast<std::size_t>(share)].fetch_add(1); });
    }).join();
    for (int share = 0; share < most_shares; ++share) {
      EXPECT_EQ(counts.calls[static_cast<std::size_t>(share)].load(), share < 2 + k % 5 ? 1 : 0)
          << "share " << share;
    }
  }
}

// A share may itself call run_parallel, as a caller on a pool thread.
TEST(run_parallel, a_share_may_call_again) {
  const hang_guard guard(std::chrono::seconds(60));
  std::atomic<int> inner{0};
  run_parallel(4, [&](int) { run_parallel(3, [&](int) { inner.fetch_add(1); }); });
  EXPECT_EQ(inner.load(), 12);
}

// Returns the signals that the calling thread does not block, among those a thread can block.
std::string unblocked_signals() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  std::string open;
  const int blockable[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,   SIGTRAP, SIGABRT, SIGBUS,
                           SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2,  SIGPIPE, SIGALRM, SIGTERM,
                           SIGCHLD, SIGCONT,   SIGTSTP, SIGTTIN,  SIGTTOU, SIGURG,  SIGXCPU,
                           SIGXFSZ, SIGVTALRM, SIGPROF, SIGWINCH, SIGIO,   SIGSYS};
  for (const int sig : blockable) {
    if (sigismember(&mask, sig) != 1) open += std::to_string(sig) + " ";
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    if (sigismember(&mask, sig) != 1) open += std::to_string(sig) + " ";
  }
  return open;
}

// An interrupt must find the calling thread, whose handler ends the run: every other thread of
// the pool blocks every signal, and the calling thread's mask is left as it was.
TEST(run_parallel, pool_threads_block_every_signal) {
  sigset_t none, before;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, &before);
  const std::string caller_open = unblocked_signals();
  constexpr int count = 6;
  std::array<std::string, count> open;
  std::array<std::thread::id, count> ran_on;
  run_parallel(count, [&](int share) {
    open[static_cast<std::size_t>(share)] = unblocked_signals();
    ran_on[static_cast<std::size_t>(share)] = std::this_thread::get_id();
  });
  EXPECT_EQ(ran_on[0], std::this_thread::get_id()) << "share 0 runs on the calling thread";
  EXPECT_EQ(open[0], caller_open);
  for (int share = 1; share < count; ++share) {
    SCOPED_TRACE("share " + std::to_string(share));
    if (ran_on[static_cast<std::size_t>(share)] == std::this_thread::get_id()) continue;
    EXPECT_EQ(open[static_cast<std::size_t>(share)], "") << "signals not blocked";
  }
  EXPECT_EQ(unblocked_signals(), caller_open) << "the calling thread's mask changed";
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// A thread of its own blocks every signal too, and leaves the starting thread's mask as it was.
TEST(start_thread, blocks_every_signal) {
  sigset_t none, before;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, &before);
  const std::string caller_open = unblocked_signals();
  std::string open = "not run";
  std::optional<std::thread> t = start_thread([&] { open = unblocked_signals(); });
  ASSERT_TRUE(t.has_value());
  t->join();
  EXPECT_EQ(open, "") << "signals not blocked";
  EXPECT_EQ(unblocked_signals(), caller_open) << "the calling thread's mask changed";
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace spectra::base
