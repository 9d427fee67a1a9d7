// Seeds of the side-file target: side files as --shard writes them, and the shapes a hand, a
// script or a cut-short copy may leave.
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

void write_side_seeds(const fs::path& root);

void write_side_seeds(const fs::path& root) {
  const std::string options =
      "damping=0.05 periods=0.1 spectra=sa,sv,sd,psa,psv precision=double start=legacy tail=0 "
      "format=auto dt=0.01 units=m/s2 layout=long rotd= pairs=";
  const std::string written =
      "{\n  \"shard\": 1,\n  \"shards\": 3,\n  \"inputs\": 3,\n"
      "  \"input_checksum\": \"89d87274ca101f98\",\n  \"options\": \"" +
      options + "\"\n}\n";
  const std::string seeds[] = {
      written,
      // One line, other key order, escapes and a replaced byte in the options.
      "{\"options\":\"a\\\"b\\\\c\\u00e9\\ufffd\",\"input_checksum\":\"0123456789abcdef\","
      "\"inputs\":1,\"shards\":1,\"shard\":0}",
      // Numbers at and past the limits, of every JSON kind.
      "{\"shard\": 0, \"shards\": 1000000, \"inputs\": 4611686018427387904, "
      "\"input_checksum\": \"ffffffffffffffff\", \"options\": \"\"}",
      "{\"shard\": -1, \"shards\": 2.0, \"inputs\": 18446744073709551615, "
      "\"input_checksum\": \"FFFFFFFFFFFFFFFF\", \"options\": null}",
      "{\"shard\": 1e3, \"shards\": \"3\", \"inputs\": [3], \"input_checksum\": 0, "
      "\"options\": {\"dt\": 0.01}}",
      // Duplicate keys, the last one kept; nesting; what is not an object; a cut-short copy.
      "{\"shard\": 0, \"shard\": 2, \"shards\": 3, \"inputs\": 2, \"input_checksum\": "
      "\"00000000000000000\", \"options\": \"x\"}",
      "[[[[{\"shard\": 0}]]]]",
      "\"part\"",
      written.substr(0, written.size() / 2),
  };
  fs::create_directories(root / "side_file_read");
  int k = 0;
  for (const std::string& s : seeds)
    std::ofstream(root / "side_file_read" / ("side" + std::to_string(k++)), std::ios::binary) << s;
}
