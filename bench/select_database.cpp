// Writes the benchmarks' database of pair spectra as spectra-batch's long CSV, to time
// spectra-select on it: select_database OUT.csv [PAIRS] (24000 by default).
#include "bench/select_database.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: select_database OUT.csv [PAIRS]\n");
    return 2;
  }
  const std::size_t pairs = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 24000;
  const std::string csv =
      spectra::bench::long_csv(spectra::bench::synthetic(spectra::bench::mcer(), pairs));
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(csv.data(), 1, csv.size(), f) != csv.size() ||
      std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
