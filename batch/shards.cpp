// A run split into shards, and the side file each part has: JSON written and read with a JSON
// library, every field checked alone.
#include "batch/shards.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "base/checksum.h"
#include "batch/output.h"

namespace spectra::batch {

namespace {

using json = nlohmann::ordered_json;

// As --shard takes.
constexpr long long most_shards = 1'000'000;

}  // namespace

// Takes the units whose first file falls in the shard's block of files, from k·n/N up to (k +
// 1)·n/N. For example, with 10 files, 3 shards and shard 1, the block is files 3 to 6, and a unit
// spanning files 5 to 7 is taken whole, so last_file may go past the block.
shard_range shard_of(const options& o,
                     const std::vector<std::pair<std::size_t, std::size_t>>& all) {
  if (o.shard < 0) return {0, all.size(), 0, o.files.size()};
  const std::size_t n = o.files.size();
  const auto k = static_cast<std::size_t>(o.shard), parts = static_cast<std::size_t>(o.shards);
  const std::size_t from = k * n / parts, to = (k + 1) * n / parts;
  // all.size() and n stand for "no unit found yet" until the loop finds the first unit.
  shard_range r{all.size(), all.size(), n, n};
  for (std::size_t u = 0; u < all.size(); ++u) {
    // A unit belongs to the block of its first file only, so a pair is never split between shards.
    if (all[u].first >= from && all[u].first < to) {
      if (r.first_unit == all.size()) {
        r.first_unit = u;
        r.first_file = all[u].first;
      }
      r.last_unit = u + 1;
      r.last_file = all[u].second;
    }
  }
  // If no unit starts in the block, the shard gets an empty range at 0 and writes only its header.
  if (r.first_unit == all.size()) r.first_unit = r.last_unit = 0, r.first_file = r.last_file = 0;
  return r;
}

std::string part_path(const options& o) {
  // A part file name is used only when sharding with --output-dir; otherwise the output is
  // --output itself.
  if (o.shard < 0 || o.output_dir.empty()) return o.output;
  return o.output_dir + "/part-" + std::to_string(o.shard) + "-of-" + std::to_string(o.shards) +
         ".csv";
}

std::string input_checksum(const std::vector<std::string>& files) {
  // Over the paths, each ended by a line feed.
  std::uint64_t h = base::fnv1a_start;
  // Hashes a line feed after each path, so ["ab"] and ["a", "b"] give different checksums.
  for (const std::string& f : files) h = base::fnv1a("\n", base::fnv1a(f, h));
  return base::hex_digits(h);
}

std::string side_file_text(const options& o) {
  json j;
  j["shard"] = o.shard;
  j["shards"] = o.shards;
  j["inputs"] = o.files.size();
  j["input_checksum"] = input_checksum(o.files);
  j["options"] = o.canonical;
  // Bytes that are not UTF-8 (a file name's) replaced, the same in every part.
  return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string side_file_path(const std::string& csv_path) {
  // Replaces the last four characters, the ".csv" that part_path adds, with ".json":
  // part-2-of-4.csv becomes part-2-of-4.json.
  return csv_path.substr(0, csv_path.size() - 4) + ".json";
}

// Each step runs only if the one before it succeeded, and the first error is returned.
std::string write_side_file(const options& o, const std::string& csv_path) {
  output_file side;
  std::string why = side.open(side_file_path(csv_path));
  if (why.empty()) why = side.write(side_file_text(o));
  if (why.empty()) why = side.commit();
  return why;
}

std::string read_side(const std::string& path, const std::string& text, side& s) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    // The library's own text, without its tag.
    std::string what = e.what();
    // Removes the "[json.…] " prefix from the library's message, keeping the rest.
    if (const auto end = what.find("] "); what.starts_with("[json.") && end != std::string::npos)
      what.erase(0, end + 2);
    return path + ": not JSON: " + what;
  }
  if (!j.is_object()) return path + ": not a JSON object";
  const auto integer = [&](const char* key, long long low, long long high,
                           long long& v) -> std::string {
    const auto it = j.find(key);
    if (it == j.end()) return path + ": no \"" + key + "\"";
    // Unsigned values above 2^62 are refused before the cast to long long. Any other value must be
    // a whole number, so 1.5 or a string is refused.
    const bool fits =
        it->is_number_unsigned() ? it->get<std::uint64_t>() <= 1ULL << 62 : it->is_number_integer();
    v = fits ? it->get<long long>() : 0;
    if (!fits || v < low || v > high) {
      return path + ": \"" + key + "\" is " + it->dump() + ", not a whole number from " +
             std::to_string(low) + " to " + std::to_string(high);
    }
    return {};
  };
  const auto text_field = [&](const char* key, std::string& v) -> std::string {
    const auto it = j.find(key);
    if (it == j.end()) return path + ": no \"" + key + "\"";
    if (!it->is_string()) return path + ": \"" + key + "\" is " + it->dump() + ", not a text";
    v = it->get<std::string>();
    return {};
  };
  std::string why = integer("shards", 1, most_shards, s.shards);
  // The upper bound for "shard" comes from "shards", read just before, so "shards" must be checked
  // first: 4 shards allow 0 to 3.
  if (why.empty()) why = integer("shard", 0, s.shards - 1, s.shard);
  if (why.empty()) why = integer("inputs", 1, 1LL << 62, s.inputs);
  if (why.empty()) why = text_field("input_checksum", s.checksum);
  if (why.empty() && (s.checksum.size() != 16 ||
                      s.checksum.find_first_not_of("0123456789abcdef") != std::string::npos))
    why = path + ": \"input_checksum\" is not 16 hex digits";
  if (why.empty()) why = text_field("options", s.options);
  return why;
}

}  // namespace spectra::batch
