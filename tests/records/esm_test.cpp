// The ESM and ITACA reader: the DYNA header's variants, units, streams, counts and refusals.
#include "records/esm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/detect.h"
#include "tests/records/oracle.h"

namespace spectra::records {
namespace {

using testing::bits;
using testing::c_value;
using testing::expect_error;
using testing::expect_values;

// An ESM file as the DYNA 1.2 header describes it: `KEY: value` lines, then one value a line.
// `fields` replaces or adds header lines by key; an empty value drops the line. ESM 3.0 writes
// DATABASE_VERSION and HEADER_FORMAT on one line, `joined` does so too.
std::string esm_text(const std::vector<std::pair<std::string, std::string>>& fields,
                     const std::string& values, bool joined = false,
                     const std::string& eol = "\n") {
  // Defaults in file order. An empty value still writes its line as `KEY: ` with nothing after it;
  // only the value "-" makes the loop below skip a line.
  std::vector<std::pair<std::string, std::string>> header = {
      {"EVENT_NAME", "None"},
      {"EVENT_ID", "IT-2000-0001"},
      {"EVENT_DATE_YYYYMMDD", "20000101"},
      {"NETWORK", "IV"},
      {"STATION_CODE", "ABC"},
      {"VS30_M/S", ""},
      {"DATE_TIME_FIRST_SAMPLE_YYYYMMDD_HHMMSS", "20000101_000000.000"},
      {"SAMPLING_INTERVAL_S", "0.005000"},
      {"NDATA", "3"},
      {"DURATION_S", "0.015"},
      {"STREAM", "HNE"},
      {"UNITS", "cm/s^2"},
      {"PGA_CM/S^2", "1.500000"},
      {"LATE/NORMAL_TRIGGERED", "NT"},
      {"DATABASE_VERSION", ""},
      {"HEADER_FORMAT", "DYNA 1.2"},
      {"DATA_TYPE", "ACCELERATION"},
      {"PROCESSING", "manual (Paolucci et al., 2011)"},
      {"USER5", ""},
  };
  // Each override sets every default entry with the same key. A key the defaults lack is appended
  // after USER5, so it is written last, just before the values.
  for (const auto& [key, value] : fields) {
    bool found = false;
    for (auto& h : header) {
      if (h.first == key) {
        h.second = value;
        found = true;
      }
    }
    if (!found) header.push_back({key, value});
  }
  std::string text;
  for (const auto& [key, value] : header) {
    if (value == "-") continue;  // dropped
    // In joined mode the value of DATABASE_VERSION is not written and no line end follows, so the
    // next kept entry shares its line: `DATABASE_VERSION: HEADER_FORMAT: DYNA 1.2`.
    if (joined && key == "DATABASE_VERSION") {
      text += key + ": ";
      continue;
    }
    text += key + ": " + value + eol;
  }
  return text + values;
}

TEST(esm, header_variants_units_and_streams) {
  const std::string values = "0.000000\n-1.500000\n1.234567E-02\n";
  struct {
    std::string name, text, channel;
    component direction;
    base::unit unit;
  } cases[] = {
      {"DYNA 1.2", esm_text({}, values), "HNE", component::horizontal, base::unit::cm_s2},
      {"ESM 3.0, two fields on a line", esm_text({}, values, true), "HNE", component::horizontal,
       base::unit::cm_s2},
      {"CR LF",
       esm_text({{"STREAM", "HGN"}}, "0.000000\r\n-1.500000\r\n1.234567E-02\r\n", false, "\r\n"),
       "HGN", component::horizontal, base::unit::cm_s2},
      {"vertical", esm_text({{"STREAM", "HNZ"}}, values), "HNZ", component::vertical,
       base::unit::cm_s2},
      {"in m/s^2", esm_text({{"UNITS", "m/s^2"}, {"STREAM", "HN2"}}, values), "HN2",
       component::horizontal, base::unit::m_s2},
      {"no DATA_TYPE, as older ITACA files", esm_text({{"DATA_TYPE", "-"}}, values), "HNE",
       component::horizontal, base::unit::cm_s2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    // Each variant must be recognised as ESM by detection alone, before read_esm is called on it.
    const format_entry* f = detect(c.text, why);
    ASSERT_NE(f, nullptr) << why;
    EXPECT_EQ(f->name, "esm");
    // esm_head_unit takes the unit from UNITS without a full read. cm/s^2 and m/s^2 give different
    // units, and the read record must agree with the head.
    EXPECT_EQ(esm_head_unit(c.text), c.unit);
    // The second argument becomes the record's name as given, whatever STREAM says, while the
    // channel is taken from STREAM.
    const read_result r = read_esm(c.text, "IV.ABC..HNE.ACC.ASC");
    ASSERT_FALSE(r.error.has_value()) << r.error->what;
    ASSERT_EQ(r.records.size(), 1U);
    const record& rec = r.records[0];
    EXPECT_EQ(rec.name, "IV.ABC..HNE.ACC.ASC");
    EXPECT_EQ(rec.channel, c.channel);
    EXPECT_EQ(rec.direction, c.direction);
    EXPECT_EQ(rec.unit, c.unit);
    // dt is compared bit for bit with the C library's reading of the header text, not with the
    // literal 0.005.
    EXPECT_EQ(bits(rec.dt), bits(c_value("0.005000")));
    expect_values(rec.acc, {"0.000000", "-1.500000", "1.234567E-02"});
  }
}

TEST(esm, errors_name_their_line) {
  const std::string values = "1\n2\n3\n";
  // Lines of the default header: SAMPLING_INTERVAL_S 8, NDATA 9, UNITS 12, DATA_TYPE 17, the
  // last 19, the first value 20.
  struct {
    std::string name, text;
    long line;
    std::string what;
  } cases[] = {
      {"velocity", esm_text({{"DATA_TYPE", "VELOCITY"}, {"UNITS", "cm/s"}}, values), 17,
       "DATA_TYPE VELOCITY, not ACCELERATION"},
      {"a response spectrum", esm_text({{"DATA_TYPE", "ACCELERATION RESPONSE SPECTRUM"}}, values),
       17, "DATA_TYPE ACCELERATION RESPONSE SPECTRUM, not ACCELERATION"},
      {"velocity told by UNITS alone", esm_text({{"DATA_TYPE", "-"}, {"UNITS", "cm/s"}}, values),
       12, "UNITS 'cm/s' is not an acceleration's (g, m/s2, cm/s2, gal, mm/s2)"},
      {"no UNITS", esm_text({{"UNITS", "-"}}, values), 18, "no UNITS in the header"},
      {"no interval", esm_text({{"SAMPLING_INTERVAL_S", "-"}}, values), 18,
       "no SAMPLING_INTERVAL_S in the header"},
      {"interval zero", esm_text({{"SAMPLING_INTERVAL_S", "0"}}, values), 8,
       "SAMPLING_INTERVAL_S '0' is not above 0 s"},
      {"NDATA not a count", esm_text({{"NDATA", "three"}}, values), 9,
       "NDATA 'three' is not a count above 0"},
      {"fewer values", esm_text({}, "1\n2\n"), 21, "NDATA says 3 values, the file holds 2"},
      {"more values", esm_text({}, "1\n2\n3\n4\n"), 23, "NDATA says 3 values, and more follow"},
      {"no values", esm_text({}, ""), 19, "NDATA says 3 values, the file holds 0"},
      {"a word for a value", esm_text({}, "1\nx\n3\n"), 21, "not a number: 'x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error(read_esm(c.text, "r.ASC"), "r.ASC", c.line, c.what);
  }
  expect_error(read_esm("1\n2\n", "r.ASC"), "r.ASC", 1, "no header line of the form KEY: value");
}

}  // namespace
}  // namespace spectra::records
