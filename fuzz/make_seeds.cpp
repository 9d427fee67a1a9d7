// Writes the seed corpora of the fuzz targets: make_seeds DIR creates DIR/<target>/<seed>.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string header(const char* sep, bool quoted) {
  std::string h = quoted ? "\"time\"" : "time";
  for (int j = 1; j <= 21; ++j) {
    h += sep;
    h += quoted ? "\"a" + std::to_string(j) + "\"" : "a" + std::to_string(j);
  }
  return h;
}

std::string row(int i, const char* sep, const char* style) {
  std::string r = std::to_string(i * 0.01);
  char buf[48];
  for (int j = 1; j <= 21; ++j) {
    std::snprintf(buf, sizeof buf, style, ((i * 7 + j * 3) % 11 - 5) * 0.137);
    r += sep;
    r += buf;
  }
  return r;
}

// Tables of the shapes the read meets: plain rows, CR LF, blanks and tabs, exponents, nulls,
// repeat counts, a slash, quotes, a row over two lines, control-Z, no final line end.
std::vector<std::string> tables() {
  std::vector<std::string> t;
  std::string plain = header(",", false) + "\n";
  for (int i = 0; i < 6; ++i) plain += row(i, ",", "%.4f") + "\n";
  t.push_back(plain);
  std::string crlf = header(",", true) + "\r\n";
  for (int i = 0; i < 4; ++i) crlf += row(i, ", ", "%.6E") + "\r\n";
  t.push_back(crlf);
  std::string blanks = header(" ", false) + "\n";
  for (int i = 0; i < 4; ++i) blanks += row(i, "\t", "%.3e") + "\n";
  t.push_back(blanks);
  t.push_back(header(",", false) + "\n0,21*1.5\n0.01,,2,3*,/\n0.02,1d-3,2D+1,.5,-.25e1\n");
  t.push_back(header(",", false) + "\n0," + row(1, ",", "%.2f").substr(5) + "\n" +
              row(2, ",", "%g") + "\x1a" + row(3, ",", "%g") + "\n");
  t.push_back("'time' 'a b' \"c\"\"d\" " + header(",", false).substr(5) + "\n" + row(0, ",", "%g") +
              "\n" + row(1, ",", "%g"));
  t.push_back(header(",", false) + "\n" + row(0, ",", "%g").substr(0, 40) + "\n" +
              row(0, ",", "%g").substr(40) + "\n");
  return t;
}

void write(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

}  // namespace

// Writes the seeds of spectra-plot's readers (plot_seeds.cpp).
void write_plot_seeds(const fs::path& root);

// Writes the seeds of the record readers and detection (record_seeds.cpp).
void write_record_seeds(const fs::path& root);

// Writes the seeds of the merge's side-file reader (side_seeds.cpp).
void write_side_seeds(const fs::path& root);

// Writes the seeds of the readers of the agencies' formats (format_seeds.cpp).
void write_format_seeds(const fs::path& root);

// Writes the seeds of spectra-select's readers (select_seeds.cpp).
void write_select_seeds(const fs::path& root);
// Writes the seeds of the COSMOS, CSMIP and GeoNet readers (strong_motion_seeds.cpp).
void write_strong_motion_seeds(const fs::path& root);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  const auto tabs = tables();
  for (std::size_t k = 0; k < tabs.size(); ++k) {
    write(root / "table_read", "table" + std::to_string(k), tabs[k]);
    write(root / "table_double", "table" + std::to_string(k), tabs[k]);
    // The differential target takes the size of the read pieces from the first byte.
    for (const char piece : {'\x00', '\x07', '\x3f', '\x90'}) {
      write(root / "table_differential", "table" + std::to_string(k) + "_" + std::to_string(piece),
            std::string(1, piece) + tabs[k]);
    }
  }
  const char* damping[] = {"0.05\nout.csv\n",
                           "\n\n 0.05 out.csv\nnext\n",
                           "/\nx\n",
                           ",\nx\n",
                           ".0\r\nout.csv\r\n",
                           "-.000\nout.csv",
                           "3*0.1\n",
                           "1.5d-2\n",
                           "abc\n",
                           "0.05"};
  const char* names[] = {"a.txt\n0.05\n",
                         "  lead.csv\nb\n",
                         "abcdefghijklmnopqrst\nx\n",
                         "abcdefghijklmnopqrst   \r\nx\n",
                         "abcdefghijklmnopqrstuvwxy\n",
                         "\n\n",
                         "x\x1ay\n",
                         "short"};
  int k = 0;
  for (const char* d : damping) write(root / "damping_read", "answer" + std::to_string(k++), d);
  k = 0;
  for (const char* n : names) write(root / "name_read", "answer" + std::to_string(k++), n);
  // The period parser: a byte for the precision (odd: single), the --periods text, a line feed,
  // the bytes of any @FILE.
  const std::string periods[] = {std::string(1, '\0') + "nga\n",
                                 "\x01legacy\n",
                                 std::string(1, '\0') + "log:0.01:10:300\n",
                                 std::string(1, '\0') + "0,nga, +0.5,log:1:4:3\n",
                                 std::string(1, '\0') + "log:0.1:10:2.5\n",
                                 "\x01"
                                 "5,20.5\n",
                                 std::string(1, '\0') + "1e-5,1e308,nan\n",
                                 std::string(1, '\0') +
                                     "@p.txt\n# T Sa\nT(s),Sa(g)\n0,0.4\n"
                                     "  # plateau\n0.2 1.0\n\n1\t0.5\r\n",
                                 std::string(1, '\0') + "@p.txt,nga\n0.1\n0.1 # again\n+0.3\n",
                                 std::string(1, '\0') + "@p.txt\n0.1 1 2\n",
                                 std::string(1, '\0') + "@missing\n",
                                 std::string(1, '\0') + "legacy,log:20:1000:8000\n"};
  k = 0;
  for (const std::string& p : periods) write(root / "periods", "text" + std::to_string(k++), p);
  write_plot_seeds(root);
  write_record_seeds(root);
  write_side_seeds(root);
  write_format_seeds(root);
  write_select_seeds(root);
  write_strong_motion_seeds(root);
  return 0;
}
