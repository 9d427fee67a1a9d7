// Seeds of the readers of K-NET, ESM, SMC and BBP files, each written from its format's
// description, with the variants and faults real files show.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Defined at the end of this file; make_seeds's main calls it with its DIR.
void write_format_seeds(const fs::path& root);

namespace {

// Writes in binary so the CR LF line ends of some seeds reach the file as given; a failed write is
// not reported.
void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

// Builds a K-NET header: ten fixed key lines, then the frequency, direction and scale factor
// given, each line ended by `eol`, then `counts` appended as is, so it carries its own line ends.
std::string knet(const std::string& dir, const std::string& freq, const std::string& scale,
                 const std::string& eol, const std::string& counts) {
  const char* keys[] = {"Origin Time       2001/02/03 04:05:00",
                        "Lat.              37.000",
                        "Lon.              142.000",
                        "Depth. (km)       30",
                        "Mag.              5.5",
                        "Station Code      XYZ001",
                        "Station Lat.      38.0000",
                        "Station Lon.      141.0000",
                        "Station Height(m) 10",
                        "Record Time       2001/02/03 04:05:30"};
  std::string t;
  for (const char* k : keys) t += std::string(k) + eol;
  t += "Sampling Freq(Hz) " + freq + eol + "Duration Time(s)  60" + eol + "Dir.              " +
       dir + eol + "Scale Factor      " + scale + eol + "Max. Acc. (gal)   1.000" + eol +
       "Last Correction   2001/02/03 04:05:15" + eol + "Memo.             " + eol;
  return t + counts;
}

std::vector<std::string> knet_files() {
  const std::string counts =
      "    8009     9006     7998     8001     8009     8007     8002     8005\n"
      "   -8006        3\n";
  // Variants: ten counts over two lines; CR LF throughout with a numeric direction; a count with a
  // fraction; a zero frequency and an extreme scale with counts at the int limits.
  return {
      knet("N-S", "100Hz", "3920(gal)/6182761", "\n", counts),
      knet("4", "200Hz", "2000(gal)/8388608", "\r\n", "  1\r\n -2\r\n"),
      knet("U-D", "100Hz", "7845(gal)/8388608", "\n", "  1 2.5\n"),
      knet("E-W", "0Hz", "1e308(gal)/1e-308", "\n", "  2147483647 -2147483647\n"),
  };
}

std::string esm(const std::string& extra, const std::string& values) {
  // The header states NDATA: 3, so a variant's values may fall short of it or run past it.
  return "EVENT_NAME: None\nEVENT_ID: IT-2000-0001\nNETWORK: IV\nSTATION_CODE: ABC\n"
         "SAMPLING_INTERVAL_S: 0.005000\nNDATA: 3\nSTREAM: HNE\nUNITS: cm/s^2\n"
         "DATABASE_VERSION: HEADER_FORMAT: DYNA 1.2\n" +
         extra + "USER5:\n" + values;
}

std::vector<std::string> esm_files() {
  // Variants: three acceleration values; a velocity type; no DATA_TYPE, two values and CR LF; a
  // second NDATA too large for an int, with four values.
  return {
      esm("DATA_TYPE: ACCELERATION\n", "0.000000\n-1.500000\n1.234567E-02\n"),
      esm("DATA_TYPE: VELOCITY\n", "1\n2\n3\n"),
      esm("", "1\r\n2\r\n"),
      esm("DATA_TYPE: ACCELERATION\nNDATA: 99999999999\n", "1 2 3 4\n"),
  };
}

// Lays out a kind line, ten "*" lines, 48 integers in 10-wide fields eight per line (six lines),
// 50 reals in 15-wide fields five per line (ten lines), a comment, then `values`.
std::string smc(const std::string& kind, long samples, const std::string& values) {
  std::string t = kind + "\n";
  for (int i = 1; i < 11; ++i) t += "*\n";
  char buf[32];
  for (int i = 0; i < 48; ++i) {
    // Every integer is -32768 but positions 13, 15 and 16; position 16 holds the sample count
    // claimed.
    const long v = i == 13 ? 90 : i == 15 ? 1 : i == 16 ? samples : -32768;
    std::snprintf(buf, sizeof buf, "%10ld", v);
    t += buf;
    if (i % 8 == 7) t += "\n";
  }
  for (int i = 0; i < 50; ++i) {
    std::snprintf(buf, sizeof buf, "%15.7E", i == 1 ? 200.0 : 1.7e38);
    t += buf;
    if (i % 5 == 4) t += "\n";
  }
  return t + "| comment\n" + values;
}

std::vector<std::string> smc_files() {
  // Ten values in 10-wide fields with no blank before a minus sign, so they split only by width.
  const std::string ten =
      " 1.5057E+0-2.2223E+0 0.0000E+0 3.1000E-1-1.0000E-3 2.0000E+1 4.5000E+0-9.9990E+2\n"
      " 7.0000E-4-8.0000E+0\n";
  return {
      smc("2 CORRECTED ACCELEROGRAM", 10, ten),
      smc("1 UNCORRECTED ACCELEROGRAM", 12, ten),
      smc("3 VELOCITY", 10, ten),
      smc("2 CORRECTED ACCELEROGRAM", 2, " 1.0E+39 -1.0E+0\r\n"),
  };
}

std::vector<std::string> bbp_files() {
  const std::string rows =
      "  0.00000    0.00000E+00    1.00000E-01   -2.50000E+00\n"
      "  0.00937    1.38240E-02   -4.42370E-03   -4.19830E-03\n"
      "  0.01875   -6.42760E-02    2.41460E-02    3.14870E-02\n";
  // Variants: a "#" header of three acceleration columns; a "%" header stating units and NPTS, DT;
  // a velocity header; CR LF rows, one of them a field short.
  return {
      "# Sim stat=ABC\n#    time(sec)      N-S(cm/s/s)      E-W(cm/s/s)      U-D(cm/s/s)\n" + rows,
      "% synthetic\n% units= m/s^2\n% NPTS, DT:  3 0.009372998029\n" + rows,
      "# time(s) NS (cm/s) EW(cm/s) UP (cm/s)\n" + rows,
      "# station\n0 1 2 3\r\n0.01 1 2\r\n0.03 1 2 3\r\n",
  };
}

}  // namespace

void write_format_seeds(const fs::path& root) {
  const struct {
    const char* target;
    std::vector<std::string> files;
  } sets[] = {{"knet_read", knet_files()},
              {"esm_read", esm_files()},
              {"smc_read", smc_files()},
              {"bbp_read", bbp_files()}};
  // Each seed goes both to its reader's corpus and to detection's, under the same name, such as
  // knet_read_0 to knet_read_3.
  for (const auto& s : sets) {
    int k = 0;
    for (const std::string& f : s.files) {
      const std::string name = std::string(s.target) + "_" + std::to_string(k++);
      put(root / s.target, name, f);
      put(root / "detect", name, f);
    }
  }
}
