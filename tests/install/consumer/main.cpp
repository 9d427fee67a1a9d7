// Reads a two-column record given on the command line and prints its PSA at 0.2 s and 1 s.
#include <cstdio>

#include "engine/engine.h"
#include "records/read.h"

int main(int argc, char** argv) {
  // A wrong argument count exits with 2, which keeps usage errors apart from the read and compute
  // failures that exit with 1.
  if (argc != 2) return 2;
  namespace engine = spectra::engine;
  const auto read = spectra::records::read_file(argv[1], nullptr, {});
  // A read that fails, or that yields zero records or more than one, is rejected before any
  // computing starts.
  if (read.error || read.records.size() != 1) return 1;
  const auto& rec = read.records[0];
  // The record only points into rec.acc's storage, so `read` must stay alive until compute has
  // returned.
  const engine::record input{nullptr, static_cast<int>(rec.acc.size()), rec.dt, rec.acc.data()};
  const double periods[] = {0.2, 1.0};
  const double dampings[] = {0.05};
  engine::request req;
  // One record with two periods and one damping gives two PSA values, printed below in the order
  // of `periods`.
  req.records = {&input, 1};
  req.periods = periods;
  req.dampings = dampings;
  req.mode = engine::precision::double_precision;
  const engine::result res = engine::compute(req);
  if (!res.ok()) {
    std::fprintf(stderr, "%s\n", res.error.c_str());
    return 1;
  }
  std::printf("psa %.6g %.6g\n", res.values.psa[0], res.values.psa[1]);
  return 0;
}
