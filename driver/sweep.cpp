// The spectrum sweep, through the engine's legacy entry.
#include "driver/sweep.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/parallel.h"
#include "engine/engine.h"

namespace spectra::driver {

void sweep(tables& t, float h, float dt, int nn, int n) {
  const response::sweep_scratch scratch{t.ddy1, t.acc, t.vel, t.dis};
  engine::sweep_legacy(h, dt, nn, &t.ddy[0][0], n, t.period, &t.sa1[0][0], &t.sv1[0][0],
                       &t.sd1[0][0], scratch, 0);
}

struct early_sweep::state {
  tables& t;
  std::optional<float> h;
  int n;
  float dt = 0.0f;
  std::optional<engine::legacy_stream> stream;
  std::optional<std::thread> worker;
  std::mutex m;
  std::condition_variable more;
  int stored = 0;
  int nn = -1;     // the rows of the whole table, once read
  int swept = -1;  // the rows the finished sweep covers

  state(tables& tt, std::optional<float> hh, int nrec) : t(tt), h(hh), n(nrec) {}

  // The worker: follows the rows, then finishes at the table's end.
  void follow() {
    int done = 0;
    for (;;) {
      int rows = 0, end = -1;
      {
        std::unique_lock lock(m);
        more.wait(lock, [&] { return stored > done || nn >= 0; });
        rows = stored;
        end = nn;
      }
      if (end >= 0) {
        stream->finish(end);
        swept = end;
        return;
      }
      stream->advance(rows);
      done = rows;
    }
  }
};

// On one processor an early sweep would only take turns with the read, at the cost of its state.
early_sweep::early_sweep(tables& t, std::optional<float> h, int n)
    : s_(std::make_unique<state>(t, base::processors_available() > 1 ? h : std::nullopt, n)) {}

early_sweep::~early_sweep() {
  if (!s_->worker) return;
  read_done(s_->stored);
  s_->worker->join();
}

void early_sweep::rows(int stored) {
  state& s = *s_;
  if (!s.h || stored < 2) return;
  if (!s.stream) {
    s.dt = s.t.time[1] - s.t.time[0];
    s.stream.emplace(*s.h, s.dt, &s.t.ddy[0][0], s.n, s.t.period, &s.t.sa1[0][0], &s.t.sv1[0][0],
                     &s.t.sd1[0][0], 0);
    s.worker = base::start_thread([&s] { s.follow(); });
    if (!s.worker) {
      s.h.reset();
      return;
    }
  }
  {
    const std::lock_guard lock(s.m);
    s.stored = stored;
  }
  s.more.notify_one();
}

void early_sweep::read_done(int nn) {
  state& s = *s_;
  if (!s.worker) return;
  {
    const std::lock_guard lock(s.m);
    if (s.nn < 0) s.nn = std::max(nn, s.stored);
  }
  s.more.notify_one();
}

bool early_sweep::take(float h, float dt, int nn) {
  state& s = *s_;
  if (!s.worker) return false;
  read_done(nn);
  s.worker->join();
  s.worker.reset();
  return s.swept == nn && std::bit_cast<std::uint32_t>(h) == std::bit_cast<std::uint32_t>(*s.h) &&
         std::bit_cast<std::uint32_t>(dt) == std::bit_cast<std::uint32_t>(s.dt);
}

}  // namespace spectra::driver
