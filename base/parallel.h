// Threads of the run: the processors the process may use, and work spread over them so that
// signals reach the calling thread alone.
#pragma once

#include <functional>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace spectra::base {

// A reference to the work of the shares, without the copy that std::function may allocate for:
// a call of run_parallel allocates nothing, so an interrupt that arrives meanwhile never finds
// the calling thread inside the allocator.
class share_work {
 public:
  template <class F>
  share_work(F&& f)  // NOLINT: made from any callable, as std::function is
      : callable_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* c, int share) { (*static_cast<std::remove_reference_t<F>*>(c))(share); }) {}
  void operator()(int share) const { call_(callable_, share); }

 private:
  void* callable_;
  void (*call_)(void*, int);
};

// Returns the number of processors in the process's affinity mask, at least 1.
int processors_available();

// Runs work(0) on the calling thread and work(1) to work(count - 1) on other threads, and
// returns when all have returned. Any number of threads may call at once: the pool's threads
// (at most one fewer than the processors, started once, blocking every signal) take the shares
// of every call in turn, and a caller runs its own shares that none of them has taken yet.
// `work` must outlive the call, as a lambda written in the call does.
void run_parallel(int count, share_work work);

// Starts `work` on a thread of its own that blocks every signal, as the pool's threads do, so
// that signals still reach the calling thread alone; returns no thread when none can start.
std::optional<std::thread> start_thread(std::function<void()> work);

}  // namespace spectra::base
