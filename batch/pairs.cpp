// Pairs of horizontal components.
#include "batch/pairs.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

namespace spectra::batch {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_letter(c) || is_digit(c); }

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

// One piece of a component code: an azimuth, or a word naming one of two horizontal axes, or a
// vertical component.
struct piece {
  enum class kind { azimuth, word, vertical } k;
  int azimuth = -1;
  std::string word;  // upper case
};

// The horizontal words, each naming one side of an axis pair (family): N with E, X with Y, ...
struct word_side {
  std::string_view word, family;
  int side;
};
constexpr word_side horizontal_words[] = {
    {"N", "NE", 0},   {"NS", "NE", 0}, {"SN", "NE", 0},  {"E", "NE", 1},   {"EW", "NE", 1},
    {"WE", "NE", 1},  {"X", "XY", 0},  {"Y", "XY", 1},   {"L", "LT", 0},   {"LN", "LT", 0},
    {"LON", "LT", 0}, {"T", "LT", 1},  {"TR", "LT", 1},  {"TRA", "LT", 1}, {"R", "RT", 0},
    {"RAD", "RT", 0}, {"T", "RT", 1},  {"TAN", "RT", 1},
};
constexpr std::string_view vertical_words[] = {"UP", "V", "Z", "UD", "DWN", "DN", "VER", "VERT"};

// Says whether `w` is a channel code of the seismological naming: band, instrument (H, N, L or G)
// and orientation (N, E, Z, 1, 2), as HNE, HHZ, HN1; or H1, H2.
bool channel_code(std::string_view w) {
  if (w.size() == 2) return w[0] == 'H' && (w[1] == '1' || w[1] == '2');
  if (w.size() != 3 || !is_letter(w[0])) return false;
  const bool instrument = w[1] == 'H' || w[1] == 'N' || w[1] == 'L' || w[1] == 'G';
  return instrument && std::string_view("NEZ12").find(w[2]) != std::string_view::npos;
}

// The meaning of the upper-case word `w`, where it is one; `whole` allows the channel codes, which
// stand as a whole part of a name.
std::optional<piece> word_piece(const std::string& w, bool whole) {
  if (whole && channel_code(w)) {
    if (w.back() == 'Z') return piece{piece::kind::vertical, -1, w};
    return piece{piece::kind::word, -1, w};
  }
  for (const std::string_view v : vertical_words) {
    if (w == v) return piece{piece::kind::vertical, -1, w};
  }
  for (const word_side& h : horizontal_words) {
    if (w == h.word) return piece{piece::kind::word, -1, w};
  }
  return std::nullopt;
}

bool complementary_words(const std::string& a, const std::string& b) {
  if (channel_code(a) && channel_code(b)) {
    // Same band and instrument; N with E, or 1 with 2.
    if (a.size() != b.size() || a.substr(0, a.size() - 1) != b.substr(0, b.size() - 1)) {
      return false;
    }
    const std::string ends = {a.back(), b.back()};
    return ends == "NE" || ends == "EN" || ends == "12" || ends == "21";
  }
  for (const word_side& x : horizontal_words) {
    if (x.word != a) continue;
    for (const word_side& y : horizontal_words) {
      if (y.word == b && y.family == x.family && y.side != x.side) return true;
    }
  }
  return false;
}

bool complementary(const piece& a, const piece& b) {
  if (a.k == piece::kind::azimuth && b.k == piece::kind::azimuth) {
    return (a.azimuth - b.azimuth + 720) % 180 == 90;
  }
  return a.k == piece::kind::word && b.k == piece::kind::word &&
         complementary_words(a.word, b.word);
}

// A place in a file name that may hold its component code: one piece, or two whole parts of the
// name with one separator between them (KNG007_EW_Y).
struct code {
  std::size_t at = 0, size = 0;
  std::vector<piece> pieces;
  bool strong = false;  // a whole part or run of the name: may name the component of a lone file
  bool azimuths = false;
};

bool vertical(const code& c) {
  return std::any_of(c.pieces.begin(), c.pieces.end(),
                     [](const piece& p) { return p.k == piece::kind::vertical; });
}

bool horizontal(const code& c) { return !vertical(c); }

bool complementary(const code& a, const code& b) {
  if (a.pieces.size() != b.pieces.size()) return false;
  for (std::size_t i = 0; i < a.pieces.size(); ++i) {
    if (!complementary(a.pieces[i], b.pieces[i])) return false;
  }
  return true;
}

// Returns the places in `name` that may hold its component code, wherever the name's form allows
// one: the last one to three letters of a run of letters (HNE, AQGNS, TCU122N); a run of one to
// three digits or the last three of a run of five or more (090, MUL009, 13849090, E12140), never
// those of a record sequence number (RSN175) nor a run of four digits (a year); a channel code
// (HN1, H2); and in the extension only words of two letters or more (.EW, .NS1).
std::vector<code> codes_in(std::string_view name) {
  std::vector<code> out;
  const std::size_t dot = name.rfind('.');
  const std::size_t extension = dot == std::string_view::npos ? name.size() : dot + 1;
  const auto part_start = [&](std::size_t i) { return i == 0 || !is_alnum(name[i - 1]); };
  const auto part_end = [&](std::size_t i) { return i == name.size() || !is_alnum(name[i]); };
  std::size_t i = 0;
  while (i < name.size()) {
    if (!is_alnum(name[i])) {
      ++i;
      continue;
    }
    const bool letters = is_letter(name[i]);
    std::size_t e = i;
    while (e < name.size() && (letters ? is_letter(name[e]) : is_digit(name[e]))) ++e;
    const bool in_extension = i >= extension;
    if (letters) {
      const std::size_t run = e - i;
      for (std::size_t n = 1; n <= std::min<std::size_t>(run, 4); ++n) {
        const bool whole = n == run;
        if (in_extension && !(whole && n >= 2 && part_start(i))) continue;
        const std::string w = upper(name.substr(e - n, n));
        if (std::optional<piece> p = word_piece(w, whole && part_start(i) && part_end(e))) {
          out.push_back({e - n, n, {*p}, whole, false});
        }
      }
      // A channel code with a digit for its orientation: H1, HN2.
      const bool one_digit = e < name.size() && is_digit(name[e]) && part_end(e + 1);
      for (std::size_t n = 1; one_digit && !in_extension && n <= std::min<std::size_t>(run, 2);
           ++n) {
        const std::string w = upper(name.substr(e - n, n + 1));
        if (channel_code(w)) {
          out.push_back(
              {e - n, n + 1, {{piece::kind::word, -1, w}}, n == run && part_start(i), false});
        }
      }
    } else if (!in_extension) {
      const std::size_t run = e - i;
      const bool sequence_number =
          i >= 3 && upper(name.substr(i - 3, 3)) == "RSN" && (i == 3 || !is_letter(name[i - 4]));
      std::size_t from = run <= 3 ? i : run >= 5 ? e - 3 : e;
      if (sequence_number) from = e;
      if (from < e) {
        int azimuth = 0;
        for (std::size_t k = from; k < e; ++k) azimuth = azimuth * 10 + (name[k] - '0');
        if (azimuth <= 360) {
          out.push_back({from, e - from, {{piece::kind::azimuth, azimuth, {}}}, true, true});
        }
      }
    }
    i = e;
  }
  // Two whole parts with one separator between them.
  const std::size_t singles = out.size();
  for (std::size_t a = 0; a < singles; ++a) {
    for (std::size_t b = 0; b < singles; ++b) {
      const code& x = out[a];
      const code& y = out[b];
      if (x.at + x.size + 1 != y.at || !part_start(x.at) || !part_end(x.at + x.size) ||
          !part_start(y.at) || !part_end(y.at + y.size)) {
        continue;
      }
      code both{
          x.at, x.size + 1 + y.size, {x.pieces[0], y.pieces[0]}, true, x.azimuths || y.azimuths};
      out.push_back(std::move(both));
    }
  }
  return out;
}

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What was found out about one file.
struct found {
  // Partners by the words of their codes, and by azimuths: words decide where both found one, as
  // TCU122-N pairs with TCU122-E, not with TCU032-N.
  std::set<std::size_t> by_word, by_azimuth;
  std::optional<std::string> vertical;  // its vertical code, where a sibling shows it is one
  // A file named like it but for codes that name no pair: the file, its code, the file's.
  std::optional<std::size_t> near;
  std::string near_own, near_other;
  bool near_azimuths = false;
  const std::set<std::size_t>& partners() const { return by_word.empty() ? by_azimuth : by_word; }
};

// Returns the names of the files `which`, but `except`, at most five of them.
std::string list_of(const std::vector<std::string>& files, const std::set<std::size_t>& which,
                    std::size_t except = static_cast<std::size_t>(-1)) {
  std::string text;
  std::size_t listed = 0, left = 0;
  for (const std::size_t k : which) {
    if (k == except) continue;
    if (listed == 5) {
      ++left;
      continue;
    }
    if (listed++ != 0) text += ", ";
    text += files[k];
  }
  if (left != 0) text += " and " + std::to_string(left) + " more";
  return text;
}

}  // namespace

pairing pair_automatically(const std::vector<std::string>& files) {
  pairing out;
  std::vector<found> f(files.size());
  std::vector<std::vector<code>> codes(files.size());
  // Files named alike but for one place: the folder, the name before and after it.
  struct entry {
    std::size_t file;
    const code* c;
  };
  std::unordered_map<std::string, std::vector<entry>> places;
  std::vector<std::string> names(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    names[i] = base_name(files[i]);
    codes[i] = codes_in(names[i]);
  }
  std::size_t count = 0;
  for (const std::vector<code>& c : codes) count += c.size();
  places.reserve(count);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& name = names[i];
    const std::string_view dir(files[i].data(), files[i].size() - name.size());
    for (const code& c : codes[i]) {
      std::string key(dir);
      key += '/';
      key.append(name, 0, c.at);
      key += '\0';
      key.append(name, c.at + c.size);
      places[key].push_back({i, &c});
    }
  }
  // The code of entry e as its name writes it.
  const auto text_of = [&](const entry& e) {
    return std::string_view(names[e.file]).substr(e.c->at, e.c->size);
  };
  for (const auto& [key, entries] : places) {
    for (const entry& a : entries) {
      for (const entry& b : entries) {
        if (a.file == b.file) continue;
        found& fa = f[a.file];
        const std::string_view own = text_of(a);
        if (complementary(*a.c, *b.c)) {
          (a.c->azimuths ? fa.by_azimuth : fa.by_word).insert(b.file);
        } else if (vertical(*a.c) && horizontal(*b.c)) {
          // The widest, so that the message does not depend on the order of the places.
          if (!fa.vertical || own.size() > fa.vertical->size() ||
              (own.size() == fa.vertical->size() && own < *fa.vertical)) {
            fa.vertical = std::string(own);
          }
        } else if (horizontal(*a.c) && horizontal(*b.c) &&
                   (!fa.near || own.size() > fa.near_own.size() ||
                    (own.size() == fa.near_own.size() &&
                     (b.file < *fa.near || (b.file == *fa.near && own < fa.near_own))))) {
          // The widest such place tells most: HN3 for HN1 rather than 3 for 1.
          fa.near = b.file;
          fa.near_own = own;
          fa.near_other = text_of(b);
          fa.near_azimuths = a.c->azimuths && b.c->azimuths && a.c->pieces.size() == 1;
        }
      }
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::set<std::size_t>& partners = f[i].partners();
    if (partners.size() == 1) {
      const std::size_t j = *partners.begin();
      const std::set<std::size_t>& theirs = f[j].partners();
      if (theirs.size() == 1 && *theirs.begin() == i) {
        if (i < j) out.pairs.push_back({i, j});
        continue;
      }
      out.errors.push_back(
          {i, files[i] + ": not paired: " + files[j] +
                  (theirs.count(i) != 0 ? ", its other component, could pair with more than one "
                                          "file: " +
                                              list_of(files, theirs)
                                        : ", its other component, pairs with " +
                                              list_of(files, theirs) + " instead")});
      continue;
    }
    if (partners.size() > 1) {
      out.errors.push_back(
          {i, files[i] + ": more than one file to pair it with: " + list_of(files, partners, i)});
      continue;
    }
    // The code of a lone file: the last strong one in its name.
    const code* last = nullptr;
    for (const code& c : codes[i]) {
      if (!c.strong || c.pieces.size() != 1) continue;
      if (!last || c.at + c.size > last->at + last->size ||
          (c.at + c.size == last->at + last->size && c.size > last->size)) {
        last = &c;
      }
    }
    const std::string& name = names[i];
    if (f[i].vertical || (last && vertical(*last))) {
      const std::string what = f[i].vertical ? *f[i].vertical : name.substr(last->at, last->size);
      out.notes.push_back(
          {i, files[i] + ": a vertical component ('" + what + "'), left out of the pairs"});
      continue;
    }
    std::string why;
    if (f[i].near) {
      why = ": no other horizontal component to pair it with: " + files[*f[i].near] +
            " differs from it only in '" + f[i].near_other + "' for '" + f[i].near_own + "', " +
            (f[i].near_azimuths ? "not 90 degrees apart" : "not the other axis of the same pair");
    } else if (last) {
      why =
          ": no other horizontal component to pair it with: no file in its folder named like it "
          "but for its code '" +
          name.substr(last->at, last->size) + "'";
    } else {
      why =
          ": no component code in the name to pair it by (an azimuth such as 090 or 360, N or E, "
          "NS or EW, HN1 or HN2, H1 or H2, X or Y, L or T)";
    }
    out.errors.push_back({i, files[i] + why});
  }
  std::sort(out.pairs.begin(), out.pairs.end(),
            [](const file_pair& a, const file_pair& b) { return a.second < b.second; });
  std::sort(out.errors.begin(), out.errors.end());
  std::sort(out.notes.begin(), out.notes.end());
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
