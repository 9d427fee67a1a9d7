// The program with one fault armed in its system-call seam, for the fault sweep:
//   spectra_faults COUNTS [KIND N ERRNO]
// writes the calls made of each kind to COUNTS when the run ends normally; ERRNO 0 makes the
// N-th call of KIND come back short instead of failing.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/sys_faults.h"
#include "driver/run.h"

namespace {

const char* counts_path = nullptr;

void write_counts() {
  std::FILE* f = std::fopen(counts_path, "w");
  if (f == nullptr) return;
  const auto made = spectra::base::sys::calls_made();
  for (std::size_t k = 0; k < spectra::base::sys::call_kinds; ++k) {
    std::fprintf(f, "%s %ld\n", spectra::base::sys::call_names[k], made[k]);
  }
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 5) {
    std::fprintf(stderr, "usage: %s COUNTS [KIND N ERRNO]\n", argv[0]);
    return 2;
  }
  counts_path = argv[1];
  if (argc == 5) {
    spectra::base::sys::fault f;
    bool known = false;
    for (std::size_t k = 0; k < spectra::base::sys::call_kinds; ++k) {
      if (std::strcmp(argv[2], spectra::base::sys::call_names[k]) == 0) {
        f.kind = static_cast<spectra::base::sys::call>(k);
        known = true;
      }
    }
    if (!known) return 2;
    f.nth = std::atol(argv[3]);
    f.err = std::atoi(argv[4]);
    spectra::base::sys::arm(f);
  }
  // Registered before the run's own closing, so it runs after it and counts its calls too.
  std::atexit(write_counts);
  return spectra::driver::run();
}
