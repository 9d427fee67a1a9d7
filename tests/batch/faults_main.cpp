// spectra-batch, spectra-plot (SPECTRA_PLOT) or spectra-select (SPECTRA_SELECT) with faults armed
// from the environment, for the sweeps:
//   SPECTRA_FAULT="KIND N ERRNO [SIGNAL]"  the N-th call of KIND fails with ERRNO (0: comes back
//                                          short), or with SIGNAL the signal comes just before it
//   SPECTRA_FAIL_ALLOCATION=N              the N-th allocation after the start fails
//   SPECTRA_NO_UNNAMED=1                   files without a name cannot be made
//   SPECTRA_SMALL_STEPS=1                  the output's background writing in small steps
//   SPECTRA_COUNTS=PATH                    the calls made of each kind, and the allocations,
//                                          written there when the program returns
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>

#include "base/output.h"
#include "base/sys_faults.h"
#if defined(SPECTRA_PLOT)
#include "plot/options.h"
#elif defined(SPECTRA_SELECT)
#include "select/options.h"
#else
#include "batch/program.h"
#endif

namespace {

namespace sys = spectra::base::sys;

std::atomic<long> allocations{0};
long at_start = 0;         // made before main, by static objects: never failed, never counted
long fail_allocation = 0;  // 0: none
const char* counts_path = nullptr;

void write_counts() {
  std::FILE* f = std::fopen(counts_path, "w");
  if (f == nullptr) return;
  const auto made = sys::calls_made();
  for (std::size_t k = 0; k < sys::call_kinds; ++k)
    std::fprintf(f, "%s %ld\n", sys::call_names[k], made[k]);
  std::fprintf(f, "allocations %ld\n", allocations.load() - at_start);
  std::fclose(f);
}

// Returns false when the text names no known fault.
bool arm_from(const char* text) {
  std::istringstream in(text);
  std::string kind;
  sys::fault f;
  if (!(in >> kind >> f.nth >> f.err)) return false;
  in >> f.signal;
  for (std::size_t k = 0; k < sys::call_kinds; ++k) {
    if (kind == sys::call_names[k]) {
      f.kind = static_cast<sys::call>(k);
      sys::arm(f);
      return true;
    }
  }
  return false;
}

}  // namespace

// Allocation as the library's, but the chosen one fails as if the memory were gone: the new
// handler is called, as it would be.
void* operator new(std::size_t n) {
  for (;;) {
    const long k = ++allocations;
    if (k != fail_allocation) {
      if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
  if (const char* f = std::getenv("SPECTRA_FAULT"); f != nullptr && !arm_from(f)) {
    std::fprintf(stderr, "bad SPECTRA_FAULT: %s\n", f);
    return 125;
  }
  at_start = allocations.load();
  if (const char* n = std::getenv("SPECTRA_FAIL_ALLOCATION"))
    fail_allocation = at_start + std::atol(n);
  sys::refuse_unnamed(std::getenv("SPECTRA_NO_UNNAMED") != nullptr);
  sys::shrink_steps(std::getenv("SPECTRA_SMALL_STEPS") != nullptr);
  counts_path = std::getenv("SPECTRA_COUNTS");
  if (counts_path != nullptr) std::atexit(write_counts);
#if defined(SPECTRA_PLOT)
  spectra::base::end_when_out_of_memory("spectra-plot");
  const spectra::plot::parsed p = spectra::plot::parse_options(argc, argv);
  if (!p.run) return p.status;
  return spectra::plot::run(*p.run);
#elif defined(SPECTRA_SELECT)
  spectra::base::end_when_out_of_memory("spectra-select");
  const spectra::select::parsed p = spectra::select::parse_options(argc, argv);
  if (!p.run) return p.status;
  return spectra::select::run(*p.run);
#else
  return spectra::batch::program(argc, argv);
#endif
}
