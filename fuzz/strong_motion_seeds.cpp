// Seeds of the readers of the agencies' strong-motion files: COSMOS, CSMIP and GeoNet, written
// from the formats' descriptions.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Writes the strong-motion seeds under root, putting each format's seeds into its own reader
// folder and again into detect.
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
  // 96 bytes holds the longest line built here: the padded title line of 71 characters, or one
  // 13-wide number.
  char line[96];
  std::snprintf(line, sizeof line, "%-25s (Format v01.20 with 13 text lines) Src: seed\n", type);
  std::string s = line;
  for (int i = 2; i <= 13; ++i) s += "Text line\n";
  s += " 100 Integer-header values follow on  10 lines, Format= (10I8)\n";
  for (long i = 1; i <= 100; ++i) {
    // Every integer except the four slots the caller sets is -999. At 8 wide and ten to a line,
    // the 100 integers fill the 10 lines announced.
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
    // Six 13-wide reals to a line give 16 full lines and a last line of 4, the 17 lines announced.
    std::snprintf(line, sizeof line, "%13.6f", i == 62 ? 10.0 : -999.0);
    s += line;
    if (i % 6 == 0 || i == 100) s += "\n";
  }
  s += "   1 Comment line(s) follow, each starting with a \"|\":\n| seed\n";
  return s + data;
}

std::vector<std::string> cosmos_files() {
  // There are five 10-wide fields, with no space between 1.50000 and -123.45678; only the field
  // width separates them.
  const char* acc =
      "       5 acceleration pts, approx    0 secs, units=cm/sec2(04),Format=(8F10.5)\n"
      "   -.00001    .00013   1.50000-123.45678   2.00000\n"
      "End-of-data for Chan  1 acceleration\n";
  const char* vel =
      "       2 velocity     pts, approx    0 secs, units=cm/sec(05),Format=(8F10.5)\n"
      "   1.00000   2.00000\n";
  // The displacement block ends with the /& line, while the velocity block has no end line at all.
  const char* dis =
      "       1 displacement pts, approx    0 secs, units=cm(06),Format=(8F10.5)\n"
      "   3.00000\n/&  ----------  End of data for channel  1  ----------\n";
  std::string three;
  for (long ch = 1; ch <= 3; ++ch) {
    // Three channels back to back, with orientations 90, 400 and 270.
    three += cosmos_channel("Uncorrected acceleration", 1, 2, ch, ch == 2 ? 400 : 90 * ch, acc);
  }
  std::string crlf;
  // The same text with a CR inserted before every LF.
  for (const char c : cosmos_channel("Corrected acceleration", 1, 4, 1, 360, acc)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // The fourth seed puts three things inside one channel's data: the acceleration values cut just
  // before their End-of-data line, then the velocity block, then the displacement block.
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

// One CSMIP channel: 25 text lines (line 1 naming the channel), 100 integers (16I5), 100 reals
// (8F10), then acceleration, velocity and displacement after their data lines, and `/&`.
std::string csmip_channel(const char* chan, const char* accel_line, const char* accel) {
  std::string s = std::string("Corrected accelerogram   12345-L0000-00000.00       ") + chan + "\n";
  for (int i = 2; i <= 25; ++i) s += "Text line\n";
  char field[16];
  // 100 integers at 5 wide, 16 to a line, make 6 full lines and a last line of 4; slot 27 is 90
  // and the rest are 0.
  for (int i = 1; i <= 100; ++i) {
    std::snprintf(field, sizeof field, "%5d", i == 27 ? 90 : 0);
    s += field;
    if (i % 16 == 0 || i == 100) s += "\n";
  }
  for (int i = 1; i <= 100; ++i) {
    // 100 reals at 10 wide, 8 to a line, make 12 full lines and a last line of 4. Slot 61 holds
    // 0.02, the interval the data lines give as .020 sec.
    std::snprintf(field, sizeof field, "%10.3f", i == 61 ? 0.02 : -999.0);
    s += field;
    if (i % 8 == 0 || i == 100) s += "\n";
  }
  // accel_line gets its line end here, but accel must bring its own.
  return s + accel_line + "\n" + accel +
         "    2 points of veloc data equally spaced at  .020 sec, in cm/sec.  (8f10.7)\n"
         "  1.000000  2.000000\n"
         "    1 points of displ data equally spaced at  .020 sec, in cm.      (8f10.7)\n"
         "  3.000000\n/&  ----------  End of data for channel  1  ----------\n";
}

std::vector<std::string> csmip_files() {
  const char* line = "    3 points of accel data equally spaced at  .020 sec, in cm/sec2. (8f10.6)";
  const char* values = "   .001046  -.001378  1.500000\n";
  std::string crlf;
  for (const char c : csmip_channel("Chan  1:  90 Deg", line, values)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // The second seed ends in two 0x1a bytes after three channels. The third uses upper-case data
  // lines, a .005 s interval, and values with no space between the first two.
  return {
      csmip_channel("Chan  1:  90 Deg", line, values),
      csmip_channel("Chan  1:  90 Deg", line, values) + csmip_channel("Chan  2: Up", line, values) +
          csmip_channel("Chan  3: 360 Deg", line, values) + "\x1a\x1a",
      csmip_channel("CHAN  1:  H1",
                    "    3 POINTS OF ACCEL DATA EQUALLY SPACED AT  .005 SEC.  (UNITS: CM/SEC/SEC)",
                    " -1234.567-2345.678     3.038\n"),
      crlf,
  };
}

// One GeoNet component: 16 text lines (line 13 naming it), 40 integers (10I8; 34-36 the
// counts), 60 reals (10F8; 26 the interval), then the values ten to a line.
std::string geonet_component(const char* component, long acc, long vel, long dis,
                             const char* values) {
  std::string s = "Corrected accelerogram 20990101_000000_SEED_20 GNS Science\n";
  for (int i = 2; i <= 16; ++i) s += i == 13 ? std::string(component) + "\n" : "Text line\n";
  char field[16];
  for (int i = 1; i <= 40; ++i) {
    // 40 integers at 8 wide, ten to a line, make 4 lines; slots 34 to 36 hold the acceleration,
    // velocity and displacement counts.
    std::snprintf(field, sizeof field, "%8ld", i == 34 ? acc : i == 35 ? vel : i == 36 ? dis : 0L);
    s += field;
    if (i % 10 == 0) s += "\n";
  }
  for (int i = 1; i <= 60; ++i) {
    // 60 reals at 8 wide, ten to a line, make 6 lines; slot 26 holds 0.02.
    std::snprintf(field, sizeof field, "%8.4f", i == 26 ? 0.02 : 0.0);
    s += field;
    if (i % 10 == 0) s += "\n";
  }
  return s + values;
}

std::vector<std::string> geonet_files() {
  // Three acceleration values, then two velocity values and one displacement value, matching the
  // counts 3, 2 and 1 passed below. The fields -0.1 and -11024.7 share no space.
  const char* v2 = "     0.2    -0.1-11024.7\n     1.0     2.0\n     3.0\n";
  std::string three =
      geonet_component("Component N28W  Longitudinal Accelerometer Axis", 3, 2, 1, v2) +
      geonet_component("Component S62W  Transverse Accelerometer Axis", 3, 2, 1, v2) +
      geonet_component("Component Up    Vertical Accelerometer Axis", 3, 2, 1, v2);
  std::string crlf;
  for (const char c : three) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // The last seed has 12 acceleration values, ten on one line and two on the next, and no velocity
  // or displacement values.
  return {three, crlf,
          geonet_component("Component N00E", 12, 0, 0,
                           "    -6.5    -5.7    -5.4    -5.3    -5.2    -4.7    -4.4    -5.1"
                           "    -6.3    -6.6\n    -4.6    -4.3\n")};
}

}  // namespace

// k++ in the second put gives both copies of a seed the same number.
void write_strong_motion_seeds(const fs::path& root) {
  int k = 0;
  for (const std::string& s : cosmos_files()) {
    put(root / "cosmos_read", "cosmos_" + std::to_string(k), s);
    put(root / "detect", "cosmos_" + std::to_string(k++), s);
  }
  k = 0;
  for (const std::string& s : csmip_files()) {
    put(root / "csmip_read", "csmip_" + std::to_string(k), s);
    put(root / "detect", "csmip_" + std::to_string(k++), s);
  }
  k = 0;
  for (const std::string& s : geonet_files()) {
    put(root / "geonet_read", "geonet_" + std::to_string(k), s);
    put(root / "detect", "geonet_" + std::to_string(k++), s);
  }
}
