// Joining the parts of a run split into shards, every side file checked against the parts given
// before anything is written.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/console.h"
#include "batch/output.h"
#include "batch/shards.h"
#include "records/file.h"

namespace spectra::batch {

namespace {

// Says the parts of `shards` that are not in `parts`, a run of them at a time.
void say_missing(const std::map<long long, std::string>& parts, long long shards) {
  const std::string of = " of " + std::to_string(shards);
  // Walks every shard number from 0 to shards - 1. On a missing k it jumps to the next given part,
  // so a gap is said once. With shards 8 and parts {0, 1, 5}: k 2 finds 5 and says parts 2 to 4; k
  // 6 finds none and says parts 6 to 7.
  for (long long k = 0; k < shards;) {
    if (parts.count(k) != 0) {
      ++k;
      continue;
    }
    const auto next = parts.upper_bound(k);
    const long long last = (next == parts.end() ? shards : next->first) - 1;
    say(last == k
            ? "part " + std::to_string(k) + of + " is missing"
            : "parts " + std::to_string(k) + " to " + std::to_string(last) + of + " are missing");
    k = last + 1;
  }
}

// Returns K and N, as written, of a path whose last part is named part-K-of-N.csv, or nothing.
std::optional<std::pair<std::string, std::string>> part_numbers(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);  // npos + 1 is 0: no folder
  const auto take = [&](std::string_view word) {
    if (!name.starts_with(word)) return false;
    name.remove_prefix(word.size());
    return true;
  };
  const auto digits = [&] {
    const std::size_t n = std::min(name.find_first_not_of("0123456789"), name.size());
    const std::string_view d = name.substr(0, n);
    name.remove_prefix(n);
    return std::string(d);
  };
  // The numbers stay text, so merge compares them with the side file's numbers as std::to_string
  // writes them. part-3-of-8.csv agrees with shard 3 of 8, but part-03-of-8.csv does not.
  if (!take("part-")) return std::nullopt;
  std::string k = digits();
  if (k.empty() || !take("-of-")) return std::nullopt;
  std::string n = digits();
  // Anything after the digits but .csv, as in part-3-of-8.csv.bak, gives nothing, and merge then
  // skips the name check for that file.
  if (n.empty() || name != ".csv") return std::nullopt;
  return std::pair{std::move(k), std::move(n)};
}

}  // namespace

int merge(const options& o) {
  std::map<long long, std::string> parts;  // shard: path
  // Indexed like o.files, so an accepted part's text is found again by its path's position when
  // the parts are put in order.
  std::vector<std::string> texts(o.files.size());
  side first;
  std::string first_path;
  bool bad = false;
  for (std::size_t i = 0; i < o.files.size(); ++i) {
    const std::string& path = o.files[i];
    // The side file sits beside the part: a.csv gives a.json. A path not ending in .csv, or one
    // that is just .csv, gets .json appended.
    const std::string side_path =
        (path.size() > 4 && path.ends_with(".csv") ? path.substr(0, path.size() - 4) : path) +
        ".json";
    const records::file_bytes side_file = records::read_bytes(side_path);
    if (side_file.error) {
      say(path + ": no side file " + side_path + " (" + side_file.error->what + ")");
      bad = true;
      continue;
    }
    side s;
    if (const std::string why = read_side(side_path, side_file.bytes, s); !why.empty()) {
      say(why);
      bad = true;
      continue;
    }
    if (const auto kn = part_numbers(path);
        kn && (kn->first != std::to_string(s.shard) || kn->second != std::to_string(s.shards))) {
      say(path + ": its side file says part " + std::to_string(s.shard) + " of " +
          std::to_string(s.shards));
      bad = true;
      continue;
    }
    // The first part that passes its own checks sets the run that every later part must match. A
    // part refused earlier never becomes the reference.
    if (first_path.empty()) {
      first = s;
      first_path = path;
    } else if (s.shards != first.shards || s.inputs != first.inputs ||
               s.checksum != first.checksum || s.options != first.options) {
      say(path + ": a part of another run than " + first_path +
          " (its options, inputs or shard count differ)");
      bad = true;
      continue;
    }
    // Of two paths for one shard, the first is kept. A path given twice reads the same side file
    // and is refused here, which keeps the later lookup by position pointing at the stored text.
    if (parts.count(s.shard) != 0) {
      say(path + ": part " + std::to_string(s.shard) + " of " + std::to_string(s.shards) +
          " is given twice");
      bad = true;
      continue;
    }
    records::file_bytes csv = records::read_bytes(path);
    if (csv.error) {
      say(path + ": " + csv.error->what);
      bad = true;
      continue;
    }
    // A part must end in a line end, which also keeps lines apart when parts are joined. An empty
    // file fails here too.
    if (!csv.bytes.ends_with('\n')) {
      say(path + ": cut short: its last line has no line end");
      bad = true;
      continue;
    }
    parts[s.shard] = path;
    texts[i] = std::move(csv.bytes);
  }
  // Said even when other checks failed, so one run names every problem it found.
  if (!first_path.empty()) say_missing(parts, first.shards);
  if (bad || parts.empty() || static_cast<long long>(parts.size()) != first.shards) {
    // Said only when no part failed its own checks, since those were named already.
    if (parts.empty() && !bad) say("no parts to merge");
    return 1;
  }
  // One header, then each part's lines in shard order; a part whose header differs is refused
  // before anything is written.
  std::vector<const std::string*> in_order;
  for (const auto& [k, path] : parts) {
    // std::find gives the path's first position, the one whose text was stored.
    const auto at = std::find(o.files.begin(), o.files.end(), path) - o.files.begin();
    in_order.push_back(&texts[static_cast<std::size_t>(at)]);
  }
  const std::string& head_text = *in_order.front();
  // The header is the lowest shard's first line with its line end. Every stored text ends in one,
  // so find succeeds.
  const std::string head = head_text.substr(0, head_text.find('\n') + 1);
  bool differs = false;
  std::size_t n = 0;
  for (const auto& [k, path] : parts) {
    // in_order and parts are walked side by side in shard order. Every part is checked, so each
    // differing one is named.
    if (!in_order[n++]->starts_with(head)) {
      say(path + ": its header differs from that of " + parts.begin()->second);
      differs = true;
    }
  }
  if (differs) return 1;
  output_file out;
  std::string why = out.open(o.output);
  // The first part is written whole, the others without their header line. Writing stops at the
  // first error, and commit runs only after every write succeeded.
  for (std::size_t i = 0; i < in_order.size() && why.empty(); ++i)
    why = out.write(i == 0 ? std::string_view(*in_order[i])
                           : std::string_view(*in_order[i]).substr(head.size()));
  if (why.empty()) why = out.commit();
  if (!why.empty()) {
    say(why);
    return 1;
  }
  return 0;
}

}  // namespace spectra::batch
