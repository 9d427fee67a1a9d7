// Seeds of the readers of the agencies' strong-motion files: COSMOS, CSMIP and GeoNet, written
// from the formats' descriptions.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

void write_strong_motion_seeds(const fs::path& root);

namespace {

void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

// One COSMOS channel: Int(2) the quantity, Int(3) the units code, Int(50) the channel, Int(54)
// the orientation, Real(62) the interval in ms, then the data line and values.
std::string cosmos_channel(const char* type, long quantity, long units, long channel,
                           long orientation, const char* data) {
  char line[96];
  std::snprintf(line, sizeof line, "%-25s (Format v01.20 with 13 text lines) Src: seed\n", type);
  std::string s = line;
  for (int i = 2; i <= 13; ++i) s += "Text line\n";
  s += " 100 Integer-header values follow on  10 lines, Format= (10I8)\n";
  for (long i = 1; i <= 100; ++i) {
    const long v = i == 2    ? quantity
                   : i == 3  ? units
                   : i == 50 ? channel
                   : i == 54 ? orientation
                             : -999;
    std::snprintf(line, sizeof line, "%8ld", v);
    s += line;
    if (i % 10 == 0) s += "\n";
  }
  s += " 100 Real-header values follow on  17 lines, Format= (6F13.6)\n";
  for (int i = 1; i <= 100; ++i) {
    std::snprintf(line, sizeof line, "%13.6f", i == 62 ? 10.0 : -999.0);
    s += line;
    if (i % 6 == 0 || i == 100) s += "\n";
  }
  s += "   1 Comment line(s) follow, each starting with a \"|\":\n| seed\n";
  return s + data;
}

std::vector<std::string> cosmos_files() {
  const char* acc =
      "       5 acceleration pts, approx    0 secs, units=cm/sec2(04),Format=(8F10.5)\n"
      "   -.00001    .00013   1.50000-123.45678   2.00000\n"
      "End-of-data for Chan  1 acceleration\n";
  const char* vel =
      "       2 velocity     pts, approx    0 secs, units=cm/sec(05),Format=(8F10.5)\n"
      "   1.00000   2.00000\n";
  const char* dis =
      "       1 displacement pts, approx    0 secs, units=cm(06),Format=(8F10.5)\n"
      "   3.00000\n/&  ----------  End of data for channel  1  ----------\n";
  std::string three;
  for (long ch = 1; ch <= 3; ++ch) {
    three += cosmos_channel("Uncorrected acceleration", 1, 2, ch, ch == 2 ? 400 : 90 * ch, acc);
  }
  std::string crlf;
  for (const char c : cosmos_channel("Corrected acceleration", 1, 4, 1, 360, acc)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return {
      cosmos_channel("Corrected acceleration", 1, 4, 1, 360, acc),
      three,
      cosmos_channel("Corrected acceleration", 1, 4, 1, 360, acc) +
          cosmos_channel("Velocity data", 2, 5, 1, 360, vel) +
          cosmos_channel("Displacement data", 3, 6, 1, 360, dis),
      cosmos_channel(
          "Corrected acceleration", 1, 10, 1, 360,
          (std::string(acc).substr(0, std::string(acc).find("End")) + vel + dis).c_str()),
      crlf,
      cosmos_channel("Raw acceleration counts", 1, 50, 1, 360,
                     "       2 raw accel.   pts, approx    0 secs, units=counts(50),Format=(10I8)\n"
                     "     100    -200\n"),
  };
}

}  // namespace

void write_strong_motion_seeds(const fs::path& root) {
  int k = 0;
  for (const std::string& s : cosmos_files()) {
    put(root / "cosmos_read", "cosmos_" + std::to_string(k), s);
    put(root / "detect", "cosmos_" + std::to_string(k++), s);
  }
}
