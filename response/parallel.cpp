// Threads of the run.
#include "response/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace spectra::response {

int processors_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

void run_parallel(int count, const std::function<void(int)>& work) {
  std::vector<std::thread> workers;
  int started = 1;
  if (count > 1) {
    workers.reserve(static_cast<std::size_t>(count - 1));
    // Threads inherit the mask: with every signal blocked, an interrupt finds the calling thread,
    // whose handler ends the run.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
      for (; started < count; ++started) workers.emplace_back(work, started);
    } catch (const std::system_error&) {
      // Fewer threads only make it slower.
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  work(0);
  for (int t = started; t < count; ++t) work(t);
  for (std::thread& w : workers) w.join();
}

}  // namespace spectra::response
