// Pairs of horizontal components.
#include "batch/pairs.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string_view>

namespace spectra::batch {

namespace {

enum class orientation { horizontal, vertical };

// A component code in a file name: where it stands, its text and what it says.
struct component_code {
  std::size_t at;
  std::string text;
  orientation kind;
  int azimuth = -1;  // for three-digit azimuths
};

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Returns the last component code in `name`, if any.
std::optional<component_code> find_code(const std::string& name) {
  const std::string u = upper(name);
  std::optional<component_code> found;
  const auto consider = [&](std::size_t at, std::string text, orientation kind, int azimuth) {
    if (!found || at >= found->at) found = component_code{at, std::move(text), kind, azimuth};
  };
  struct token {
    const char* text;
    orientation kind;
  };
  static const token tokens[] = {
      {"HNE", orientation::horizontal}, {"HNN", orientation::horizontal},
      {"HN1", orientation::horizontal}, {"HN2", orientation::horizontal},
      {"_H1", orientation::horizontal}, {"_H2", orientation::horizontal},
      {"-N", orientation::horizontal},  {"-E", orientation::horizontal},
      {"HNZ", orientation::vertical},   {"-V", orientation::vertical},
      {"UP", orientation::vertical},    {"DWN", orientation::vertical},
  };
  for (const token& t : tokens) {
    const std::size_t at = u.rfind(t.text);
    if (at != std::string::npos) consider(at, t.text, t.kind, -1);
  }
  // Three digits standing alone, as an azimuth from 000 to 360.
  for (std::size_t i = 0; i + 3 <= u.size(); ++i) {
    const bool digits = std::isdigit(static_cast<unsigned char>(u[i])) &&
                        std::isdigit(static_cast<unsigned char>(u[i + 1])) &&
                        std::isdigit(static_cast<unsigned char>(u[i + 2]));
    const bool alone = (i == 0 || !std::isdigit(static_cast<unsigned char>(u[i - 1]))) &&
                       (i + 3 == u.size() || !std::isdigit(static_cast<unsigned char>(u[i + 3])));
    if (!digits || !alone) continue;
    const int azimuth = std::stoi(u.substr(i, 3));
    if (azimuth <= 360) consider(i, u.substr(i, 3), orientation::horizontal, azimuth);
  }
  return found;
}

// Says whether two codes name the two horizontal components of one motion.
bool complementary(const component_code& a, const component_code& b) {
  if (a.azimuth >= 0 && b.azimuth >= 0) {
    const int diff = (a.azimuth - b.azimuth + 720) % 180;
    return diff == 90;
  }
  static const std::pair<const char*, const char*> pairs[] = {
      {"-N", "-E"}, {"HNE", "HNN"}, {"HN1", "HN2"}, {"_H1", "_H2"}};
  for (const auto& [p, q] : pairs) {
    if ((a.text == p && b.text == q) || (a.text == q && b.text == p)) return true;
  }
  return false;
}

}  // namespace

pairing pair_automatically(const std::vector<std::string>& files) {
  pairing out;
  // Files grouped by their name with the component code taken out.
  std::map<std::string, std::vector<std::pair<std::size_t, component_code>>> groups;
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = base_name(files[i]);
    const std::optional<component_code> code = find_code(name);
    if (!code) {
      out.errors.push_back(
          {i, files[i] + ": no horizontal component code in the name to pair it by"});
      continue;
    }
    if (code->kind == orientation::vertical) {
      out.notes.push_back({i, files[i] + ": a vertical component, left out of the pairs"});
      continue;
    }
    const std::string dir = files[i].substr(0, files[i].size() - name.size());
    const std::string key =
        dir + name.substr(0, code->at) + '\0' + name.substr(code->at + code->text.size());
    if (groups.find(key) == groups.end()) keys.push_back(key);
    groups[key].push_back({i, *code});
  }
  for (const std::string& key : keys) {
    const auto& members = groups[key];
    if (members.size() == 2 && complementary(members[0].second, members[1].second)) {
      out.pairs.push_back({std::min(members[0].first, members[1].first),
                           std::max(members[0].first, members[1].first)});
      continue;
    }
    for (const auto& [i, code] : members) {
      out.errors.push_back(
          {i, files[i] + (members.size() == 1 ? ": no other horizontal component to pair it with"
                                              : ": more than one file to pair it with")});
    }
  }
  std::sort(out.pairs.begin(), out.pairs.end(),
            [](const file_pair& a, const file_pair& b) { return a.second < b.second; });
  std::sort(out.errors.begin(), out.errors.end());
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> units(std::size_t files,
                                                       const std::vector<file_pair>& pairs) {
  // reach[i]: the last file that must share a unit with file i.
  std::vector<std::size_t> reach(files);
  for (std::size_t i = 0; i < files; ++i) reach[i] = i;
  for (const file_pair& p : pairs) reach[p.first] = std::max(reach[p.first], p.second);
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t begin = 0, end = 0;
  for (std::size_t i = 0; i < files; ++i) {
    end = std::max(end, reach[i]);
    if (i == end) {
      out.push_back({begin, end + 1});
      begin = end = i + 1;
    }
  }
  return out;
}

}  // namespace spectra::batch
