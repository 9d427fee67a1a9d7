// Seeds of the record readers' targets: AT2 files, one- and two-column text, tables, and files
// that detection must turn away.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Writes the record readers' seeds under root; each seed also goes into the detect folder.
void write_record_seeds(const fs::path& root);

namespace {

void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

const std::string peer =
    "PEER NGA STRONG MOTION DATABASE RECORD\nIMPERIAL VALLEY 10/15/79, EL CENTRO ARRAY #12, 140\n";

// In the last two seeds the header's NPTS disagrees with the values that follow: NPTS=3 before
// five values, and NPTS=2 before three.
std::vector<std::string> at2_files() {
  return {
      peer +
          "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS=    7, DT=   .0050 SEC,\n"
          "  .1234567E-02 -.8090828E-04  .3654112E-03 -.1424379E-03  .2000000E-02\n"
          " -.5000000E-03  .1000000E-01\n",
      peer +
          "ACCELERATION TIME HISTORY IN UNITS OF G\nNPTS=  4, DT=   0.005 SEC\n"
          "0.1 0.2 0.3 0.4\n",
      "TITLE\r\nEVENT\r\nACCELERATION IN CM/S/S\r\n     3    .0100    NPTS, "
      "DT\r\n1.5E-03\t-2.5e-03 1e39\r\n",
      peer + "VELOCITY TIME SERIES IN UNITS OF CM/S\nNPTS=  2, DT=   .0050 SEC,\n 1 2\n",
      peer + "ACCELERATION IN UNITS OF FURLONGS\nNPTS=  3, DT=   .01\n1 2\n3 4 5\n",
      peer + "ACCELERATION IN G\nNPTS=  2, DT= 1e-320\n1e-400 4.9e-324 nan\n",
  };
}

// Times step unevenly in three seeds: 0.003 then 0.004; a 0.02 gap among 0.01 steps; 0.0105 then
// 0.009. Another seed has no time column, and one uses a decimal comma.
std::vector<std::string> column_files() {
  return {
      "# station X\n  # unit gal\ntime acc\n0.000 1\n0.003 2\n0.007 3\n0.010 4\n",
      "t;a\r\n0;1\r\n0,5;2\r\n1;3",
      "0.1\n-0.2\n3e-2\n\n1e39\n",
      "0 1\n0.01 2\n0.03 3\n0.04 4\n",
      "0.0000 1\n0.0105 2\n0.0195 3\n0.0300 4\n",
      "t a b c\n0 1 2 3\n",
  };
}

std::vector<std::string> tables() {
  std::string header = "time";
  for (int k = 1; k <= 21; ++k) header += ",a" + std::to_string(k);
  std::vector<std::string> t;
  std::string plain = header + "\n";
  for (int i = 0; i < 4; ++i) {
    plain += std::to_string(i * 0.005);
    // Each value is a whole number from -2 to 2 with .25 appended. For example, i = 0 and k = 1
    // give 1 % 5 - 2 = -1, so the field is -1.25.
    for (int k = 1; k <= 21; ++k) plain += "," + std::to_string((i * 7 + k) % 5 - 2) + ".25";
    plain += "\n";
  }
  t.push_back(plain);
  // Fortran-style list forms: a repeat count, empty fields, a bare slash, d and D exponents, and
  // numbers past float range (1e39) and double range (1e400).
  t.push_back(header + "\n0,21*1.5\n0.01,,2,3*,/\n0.02,1d-3,2D+1,.5,-.25e1,1e39,1e400\n");
  t.push_back(header + "\r\n0.000,21*1\r\n0.003,21*2\r\n0.007,21*3\r\n");
  return t;
}

}  // namespace

void write_record_seeds(const fs::path& root) {
  int k = 0;
  for (const std::string& s : at2_files()) {
    put(root / "at2_read", "at2_" + std::to_string(k), s);
    put(root / "detect", "at2_" + std::to_string(k++), s);
  }
  k = 0;
  for (const std::string& s : column_files()) {
    // The first byte chooses the interval given and the precision.
    for (const char choice : {'\x00', '\x01', '\x82'}) {
      put(root / "columns_read",
          "columns_" + std::to_string(k) + "_" + std::to_string(choice & 0xff),
          std::string(1, choice) + s);
    }
    // The detect copy has no leading choice byte.
    put(root / "detect", "columns_" + std::to_string(k++), s);
  }
  k = 0;
  for (const std::string& s : tables()) {
    put(root / "table_records_read", "table_" + std::to_string(k), s);
    put(root / "detect", "table_" + std::to_string(k++), s);
  }
  // Two texts that detection must turn away: plain prose, and an NPTS line with no header lines
  // before it.
  put(root / "detect", "prose", "hello world\nfoo bar\n");
  put(root / "detect", "npts_first", "NPTS= 2, DT= 0.01\n1 2\n");
}
