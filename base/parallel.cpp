// Threads of the run: one pool, started on first need and kept for the rest of the process,
// shared by every caller.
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

// One call of run_parallel, on its caller's stack: the shares not yet handed out, and those
// that run on the pool now.
struct job {
  job(const share_work& w, int shares) : work(&w), count(shares) {}
  const share_work* work;
  int next = 1;  // the next share to hand out; share 0 is the caller's
  int count;     // shares 0 to count - 1
  int running = 0;
  job* later = nullptr;  // the queue of calls with shares left, oldest first
  std::condition_variable done;
};

class pool {
 public:
  // Returns the number of threads started, at most `wanted`.
  int reserve(int wanted) {
    std::lock_guard lock(m_);
    if (size_ >= wanted) return size_;
    with_signals_blocked([&] {
      try {
        for (; size_ < wanted; ++size_) std::thread(&pool::serve, this).detach();
      } catch (const std::system_error&) {
        // Fewer threads only make it slower.
      }
    });
    return size_;
  }

  // Runs share 0 of `j` on the calling thread and the others on the pool or, when the pool's
  // threads are busy with other callers' shares, on the calling thread too; returns when all are
  // done. Nothing is allocated: the job lives on this stack.
  void run(job& j, int helpers) {
    {
      std::lock_guard lock(m_);
      enqueue(j);
    }
    if (helpers >= j.count - 1) {
      start_.notify_all();
    } else {
      for (int k = 0; k < helpers; ++k) start_.notify_one();
    }
    (*j.work)(0);
    std::unique_lock lock(m_);
    for (;;) {
      if (j.next < j.count) {
        const int share = take(j);
        lock.unlock();
        (*j.work)(share);
        lock.lock();
        --j.running;
        continue;
      }
      if (j.running == 0) return;
      j.done.wait(lock);
    }
  }

 private:
  void enqueue(job& j) {
    job** end = &first_;
    while (*end != nullptr) end = &(*end)->later;
    *end = &j;
  }

  // Hands out the next share of `j`, which has one left; `m_` is held.
  int take(job& j) {
    const int share = j.next++;
    ++j.running;
    if (j.next == j.count) {
      job** at = &first_;
      while (*at != &j) at = &(*at)->later;
      *at = j.later;
    }
    return share;
  }

  void serve() {
    std::unique_lock lock(m_);
    for (;;) {
      start_.wait(lock, [&] { return first_ != nullptr; });
      job& j = *first_;
      const int share = take(j);
      lock.unlock();
      (*j.work)(share);
      lock.lock();
      // The caller may return as soon as the count falls: `j` is not touched after the notify.
      if (--j.running == 0 && j.next == j.count) j.done.notify_one();
    }
  }

  std::mutex m_;
  std::condition_variable start_;
  job* first_ = nullptr;
  int size_ = 0;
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
  // More threads than processors only take turns; the shares beyond them wait for a free one.
  const int helpers = p.reserve(std::min(count, processors_available()) - 1);
  job j(work, count);
  p.run(j, std::min(helpers, count - 1));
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
