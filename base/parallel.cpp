// Threads of the run: one pool, started on first need and kept for the rest of the process.
#include "base/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>

namespace spectra::base {

namespace {

// Runs `start` with every signal blocked, then restores the mask: threads it starts inherit the
// mask, so that an interrupt finds the calling thread, whose handler ends the run.
template <class F>
void with_signals_blocked(F&& start) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  start();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

class pool {
 public:
  // Returns the number of threads started, at most `wanted`.
  int reserve(int wanted) {
    std::lock_guard lock(m_);
    if (size_ >= wanted) return size_;
    with_signals_blocked([&] {
      try {
        for (; size_ < wanted; ++size_) std::thread(&pool::serve, this, size_ + 1).detach();
      } catch (const std::system_error&) {
        // Fewer threads only make it slower.
      }
    });
    return size_;
  }

  // Runs shares 1 to `helpers` of `work` on the pool and waits for them.
  void run(int helpers, const share_work& work) {
    {
      std::lock_guard lock(m_);
      work_ = &work;
      helpers_ = helpers;
      pending_ = helpers;
      ++generation_;
    }
    start_.notify_all();
    work(0);
    std::unique_lock lock(m_);
    done_.wait(lock, [&] { return pending_ == 0; });
    work_ = nullptr;
  }

 private:
  void serve(int share) {
    long seen = 0;
    for (;;) {
      const share_work* work;
      {
        std::unique_lock lock(m_);
        start_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
        if (share > helpers_) continue;
        work = work_;
      }
      (*work)(share);
      std::lock_guard lock(m_);
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::mutex m_;
  std::condition_variable start_;
  std::condition_variable done_;
  const share_work* work_ = nullptr;
  int size_ = 0;
  int helpers_ = 0;
  int pending_ = 0;
  long generation_ = 0;
};

// Never destroyed: its threads wait on it until the process ends.
pool& the_pool() {
  static pool* p = new pool;
  return *p;
}

}  // namespace

int processors_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

void run_parallel(int count, share_work work) {
  if (count <= 1) {
    work(0);
    return;
  }
  pool& p = the_pool();
  const int helpers = std::min(p.reserve(count - 1), count - 1);
  p.run(helpers, work);
  for (int share = helpers + 1; share < count; ++share) work(share);
}

std::optional<std::thread> start_thread(std::function<void()> work) {
  std::optional<std::thread> t;
  with_signals_blocked([&] {
    try {
      t.emplace(std::move(work));
    } catch (const std::system_error&) {
      // The caller does without.
    }
  });
  return t;
}

}  // namespace spectra::base
