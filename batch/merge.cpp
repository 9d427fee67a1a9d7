// Joining the parts of a run split into shards.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "batch/output.h"
#include "batch/run.h"
#include "records/file.h"

namespace spectra::batch {

namespace {

void say(const std::string& what) { std::fprintf(stderr, "spectra-batch: %s\n", what.c_str()); }

// Returns the text of "key": in a side file (a number or a string), or an empty text.
std::string field(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return {};
  std::size_t i = at + key.size() + 4;
  if (i < json.size() && json[i] == '"') {
    std::string text;
    for (++i; i < json.size() && json[i] != '"'; ++i) {
      if (json[i] == '\\' && i + 1 < json.size()) ++i;
      text += json[i];
    }
    return text;
  }
  std::size_t end = i;
  while (end < json.size() && json[end] != ',' && json[end] != '\n') ++end;
  return json.substr(i, end - i);
}

}  // namespace

int merge(const options& o) {
  struct part {
    std::string path, csv;
    int shard = -1;
  };
  std::map<int, part> parts;
  std::string run_key, first_path;
  int shards = 0;
  bool bad = false;
  for (const std::string& path : o.files) {
    const std::string side_path =
        (path.size() > 4 && path.ends_with(".csv") ? path.substr(0, path.size() - 4) : path) +
        ".json";
    const records::file_bytes side = records::read_bytes(side_path);
    if (side.error) {
      say(path + ": no side file " + side_path + " (" + side.error->what + ")");
      bad = true;
      continue;
    }
    const std::string key = field(side.bytes, "shards") + "\n" + field(side.bytes, "inputs") +
                            "\n" + field(side.bytes, "input_checksum") + "\n" +
                            field(side.bytes, "options");
    if (run_key.empty()) {
      run_key = key;
      first_path = path;
      shards = std::atoi(field(side.bytes, "shards").c_str());
    } else if (key != run_key) {
      say(path + ": a part of another run than " + first_path +
          " (its options, inputs or shard count differ)");
      bad = true;
      continue;
    }
    const int k = std::atoi(field(side.bytes, "shard").c_str());
    if (parts.count(k) != 0) {
      say(path + ": part " + std::to_string(k) + " of " + std::to_string(shards) +
          " is given twice");
      bad = true;
      continue;
    }
    const records::file_bytes csv = records::read_bytes(path);
    if (csv.error) {
      say(path + ": " + csv.error->what);
      bad = true;
      continue;
    }
    parts[k] = {path, csv.bytes, k};
  }
  for (int k = 0; k < shards; ++k) {
    if (parts.count(k) == 0) {
      say("part " + std::to_string(k) + " of " + std::to_string(shards) + " is missing");
      bad = true;
    }
  }
  if (bad || parts.empty()) {
    if (parts.empty() && !bad) say("no parts to merge");
    return 1;
  }
  // One header, then each part's lines in shard order.
  const std::string& first = parts.begin()->second.csv;
  const std::string head = first.substr(0, first.find('\n') + 1);
  output_file out;
  std::string why = out.open(o.output);
  for (const auto& [k, p] : parts) {
    if (!why.empty()) break;
    if (!p.csv.starts_with(head)) {
      say(p.path + ": its header differs from that of " + parts.begin()->second.path);
      return 1;
    }
    why = out.write(k == parts.begin()->first ? std::string_view(p.csv)
                                              : std::string_view(p.csv).substr(head.size()));
  }
  if (why.empty()) why = out.commit();
  if (!why.empty()) {
    say(why);
    return 1;
  }
  return 0;
}

}  // namespace spectra::batch
