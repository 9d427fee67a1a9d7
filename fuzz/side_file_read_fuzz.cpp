// Fuzz target: the reader of the side files that --merge checks before it joins the parts. What
// it takes must be in range, and a side file written from it must read back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "batch/shards.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace spectra::batch;
  side s;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!read_side("p/part-0-of-2.json", text, s).empty()) return 0;
  if (s.shards < 1 || s.shards > 1'000'000 || s.shard < 0 || s.shard >= s.shards || s.inputs < 1 ||
      s.checksum.size() != 16 ||
      s.checksum.find_first_not_of("0123456789abcdef") != std::string::npos)
    __builtin_trap();
  // Written again as the program writes them (a few inputs: each is a path to hold).
  if (s.inputs > 100) return 0;
  options o;
  o.shard = static_cast<int>(s.shard);
  o.shards = static_cast<int>(s.shards);
  o.files.assign(static_cast<std::size_t>(s.inputs), "f");
  o.canonical = s.options;
  side again;
  if (!read_side("again.json", side_file_text(o), again).empty() || again.shard != s.shard ||
      again.shards != s.shards || again.inputs != s.inputs || again.options != s.options ||
      again.checksum != input_checksum(o.files))
    __builtin_trap();
  return 0;
}
