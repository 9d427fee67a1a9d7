// Pairing by file name: real names of the record databases and networks, and why a file stays
// unpaired.
#include "batch/pairs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace spectra::batch {
namespace {

// The result of a pairing told by file names instead of indices, so each case can state what it
// expects in the names it gives.
struct outcome {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::string> notes, errors;  // the files named
};

// Turns the indices in a pairing into the names they index in `files`, keeping the pairing's
// order; every index must lie within `files`. The texts of notes and errors are dropped here,
// because the name cases check only which files land where, and the texts are checked in
// why_a_file_stays_unpaired.
outcome names_of(const std::vector<std::string>& files, const pairing& p) {
  outcome o;
  for (const file_pair& fp : p.pairs) o.pairs.push_back({files[fp.first], files[fp.second]});
  for (const auto& [i, text] : p.notes) o.notes.push_back(files[i]);
  for (const auto& [i, text] : p.errors) o.errors.push_back(files[i]);
  return o;
}

// Each case is paired on its own, so files of one case never meet those of another.
TEST(pairs, real_names) {
  // `name` labels the case in failure output; `notes` expects the vertical components left out of
  // the pairs; `errors` expects the files left unpaired for another reason. In the cases, each
  // pair keeps the order the two files were given in, e.g. HN2 before HN1.
  struct {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> notes, errors;
  } cases[] = {
      {"azimuth glued to the station number",
       {"RSN8883_14383980_13849090.AT2", "RSN8883_14383980_13849360.AT2"},
       {{"RSN8883_14383980_13849090.AT2", "RSN8883_14383980_13849360.AT2"}},
       {},
       {}},
      {"azimuth glued after a record sequence number",
       {"d/RSN175_IMPVALL.H_H-E12140.AT2", "d/RSN175_IMPVALL.H_H-E12230.AT2"},
       {{"d/RSN175_IMPVALL.H_H-E12140.AT2", "d/RSN175_IMPVALL.H_H-E12230.AT2"}},
       {},
       {}},
      {"K-NET extensions",
       {"KNG0071103111446.EW", "KNG0071103111446.NS", "KNG0071103111446.UD"},
       {{"KNG0071103111446.EW", "KNG0071103111446.NS"}},
       {"KNG0071103111446.UD"},
       {}},
      {"KiK-net extensions, borehole and surface",
       {"FKSH100410231756.EW1", "FKSH100410231756.NS1", "FKSH100410231756.UD1",
        "FKSH100410231756.EW2", "FKSH100410231756.NS2", "FKSH100410231756.UD2"},
       {{"FKSH100410231756.EW1", "FKSH100410231756.NS1"},
        {"FKSH100410231756.EW2", "FKSH100410231756.NS2"}},
       {"FKSH100410231756.UD1", "FKSH100410231756.UD2"},
       {}},
      {"EW and NS inside the name",
       {"IWT010_EW_acc.csv", "IWT010_NS_acc.csv"},
       {{"IWT010_EW_acc.csv", "IWT010_NS_acc.csv"}},
       {},
       {}},
      {"two codes of one component",
       {"KNG007_EW_Y.txt", "KNG007_NS_X.txt"},
       {{"KNG007_EW_Y.txt", "KNG007_NS_X.txt"}},
       {},
       {}},
      {"N and E after a station number, two stations",
       {"CHICHI_TCU122-N.AT2", "CHICHI_TCU122-E.AT2", "CHICHI_TCU122-V.AT2", "CHICHI_TCU032-N.AT2",
        "CHICHI_TCU032-E.AT2"},
       {{"CHICHI_TCU122-N.AT2", "CHICHI_TCU122-E.AT2"},
        {"CHICHI_TCU032-N.AT2", "CHICHI_TCU032-E.AT2"}},
       {"CHICHI_TCU122-V.AT2"},
       {}},
      {"N and E glued to the station",
       {"TCU122N.txt", "TCU122E.txt"},
       {{"TCU122N.txt", "TCU122E.txt"}},
       {},
       {}},
      {"NS and WE glued to the station, vertical UP",
       {"AQGNS.txt", "AQGWE.txt", "AQGUP.txt"},
       {{"AQGNS.txt", "AQGWE.txt"}},
       {"AQGUP.txt"},
       {}},
      {"channel codes HNN, HNE, HNZ",
       {"CI.PASC.HNN.sac", "CI.PASC.HNE.sac", "CI.PASC.HNZ.sac"},
       {{"CI.PASC.HNN.sac", "CI.PASC.HNE.sac"}},
       {"CI.PASC.HNZ.sac"},
       {}},
      {"channel codes HN1, HN2",
       {"NC.BKS.HN2.txt", "NC.BKS.HN1.txt"},
       {{"NC.BKS.HN2.txt", "NC.BKS.HN1.txt"}},
       {},
       {}},
      {"H1, H2, V",
       {"16833_H1.cor.acc", "16833_H2.cor.acc", "16833_V.cor.acc"},
       {{"16833_H1.cor.acc", "16833_H2.cor.acc"}},
       {"16833_V.cor.acc"},
       {}},
      {"X and Y in either case",
       {"bridge_x.csv", "bridge_Y.csv"},
       {{"bridge_x.csv", "bridge_Y.csv"}},
       {},
       {}},
      {"L and T, LN and TR",
       {"TABAS_TAB-LN.AT2", "TABAS_TAB-TR.AT2", "site-L1.txt", "site-T1.txt"},
       {{"TABAS_TAB-LN.AT2", "TABAS_TAB-TR.AT2"}, {"site-L1.txt", "site-T1.txt"}},
       {},
       {}},
      {"the lower azimuth first, or second",
       {"NORTHR_MUL009.AT2", "NORTHR_MUL279.AT2", "LOMAP_G03090.AT2", "LOMAP_G03000.AT2", "A_0.txt",
        "A_90.txt"},
       {{"NORTHR_MUL009.AT2", "NORTHR_MUL279.AT2"},
        {"LOMAP_G03090.AT2", "LOMAP_G03000.AT2"},
        {"A_0.txt", "A_90.txt"}},
       {},
       {}},
      {"a year is no azimuth",
       {"NORTHR_1994_SCS052.AT2", "NORTHR_1994_SCS142.AT2", "STA_1990_N.AT2", "STA_1900_N.AT2",
        "KOBE_1995_KJM.AT2", "WLG_2000_N.AT2", "WLG_2090_N.AT2"},
       {{"NORTHR_1994_SCS052.AT2", "NORTHR_1994_SCS142.AT2"}},
       {},
       {"STA_1990_N.AT2", "STA_1900_N.AT2", "KOBE_1995_KJM.AT2", "WLG_2000_N.AT2",
        "WLG_2090_N.AT2"}},
      {"a record sequence number is no azimuth",
       {"RSN1_A_090.AT2", "RSN91_A_090.AT2"},
       {},
       {},
       {"RSN1_A_090.AT2", "RSN91_A_090.AT2"}},
      {"a code-like piece early in the name",
       {"N_STATION_X.AT2", "N_STATION_Y.AT2", "HNZ_DATA_1.txt", "HNZ_DATA_2.txt",
        "UP_STATION_E.AT2"},
       {{"N_STATION_X.AT2", "N_STATION_Y.AT2"}},
       {},
       {"HNZ_DATA_1.txt", "HNZ_DATA_2.txt", "UP_STATION_E.AT2"}},
      {"vertical codes beside horizontal ones",
       {"A_UP.AT2", "A_090.AT2", "A_360.AT2", "B-DWN.AT2", "B-N.AT2", "B-E.AT2", "C_Z.txt",
        "C_X.txt", "C_Y.txt", "D.UD.txt", "D.NS.txt", "D.EW.txt"},
       {{"A_090.AT2", "A_360.AT2"},
        {"B-N.AT2", "B-E.AT2"},
        {"C_X.txt", "C_Y.txt"},
        {"D.NS.txt", "D.EW.txt"}},
       {"A_UP.AT2", "B-DWN.AT2", "C_Z.txt", "D.UD.txt"},
       {}},
      {"lone vertical files",
       {"lone_Z.txt", "lone-DWN.AT2", "x/ST01_HNZ.asc", "ACAC_V.txt"},
       {},
       {"lone_Z.txt", "lone-DWN.AT2", "x/ST01_HNZ.asc", "ACAC_V.txt"},
       {}},
      {"folders apart", {"a/S_N.AT2", "b/S_E.AT2"}, {}, {}, {"a/S_N.AT2", "b/S_E.AT2"}},
      {"ambiguous", {"F_N.AT2", "F_E.AT2", "F_EW.AT2"}, {}, {}, {"F_N.AT2", "F_E.AT2", "F_EW.AT2"}},
  };
  // The three vectors are compared in order, so a right set in another order fails as well.
  for (const auto& c : cases) {
    // Names the failing case, since one loop runs them all.
    SCOPED_TRACE(c.name);
    const outcome got = names_of(c.files, pair_automatically(c.files));
    EXPECT_EQ(got.pairs, c.pairs);
    EXPECT_EQ(got.notes, c.notes);
    EXPECT_EQ(got.errors, c.errors);
  }
}

// Each file that stays unpaired says why.
TEST(pairs, why_a_file_stays_unpaired) {
  // One file for each reason a file is left unpaired. C-N has no partner. D_090 and D_100 are 10
  // degrees apart. plain.txt has no code. F_N has two candidates. A_UP and lone_Z are vertical.
  // HN1 and HN3 differ in a code that is not a horizontal pair. Only A_090 with A_360 can pair.
  const std::vector<std::string> files = {
      "C-N.AT2",  "D_090.AT2", "D_100.AT2", "plain.txt",  "F_N.AT2",   "F_E.AT2",  "F_EW.AT2",
      "A_UP.AT2", "A_090.AT2", "A_360.AT2", "lone_Z.txt", "G_HN1.txt", "G_HN3.txt"};
  const pairing p = pair_automatically(files);
  // Only the texts are kept; each text starts with its own file name, so the indices are not
  // needed.
  std::vector<std::string> notes, errors;
  for (const auto& [i, text] : p.notes) notes.push_back(text);
  for (const auto& [i, text] : p.errors) errors.push_back(text);
  // Vertical files go to notes, not errors, and each note quotes the code that marked the file
  // vertical. Both lists follow the order the files were given in.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "A_UP.AT2: a vertical component ('UP'), left out of the pairs",
                       "lone_Z.txt: a vertical component ('Z'), left out of the pairs"}));
  // Each failing file names the file that came closest and why it fails. D_090 and D_100 each name
  // the other, and HN1 and HN3 do the same. For the ambiguous F, F_N says it has more than one
  // candidate, while F_E and F_EW each say that F_N could pair with both of them.
  EXPECT_EQ(
      errors,
      (std::vector<std::string>{
          "C-N.AT2: no other horizontal component to pair it with: no file in its folder named "
          "like it but for its code 'N'",
          "D_090.AT2: no other horizontal component to pair it with: D_100.AT2 differs from it "
          "only in '100' for '090', not 90 degrees apart",
          "D_100.AT2: no other horizontal component to pair it with: D_090.AT2 differs from it "
          "only in '090' for '100', not 90 degrees apart",
          "plain.txt: no component code in the name to pair it by (an azimuth such as 090 or 360, "
          "N or E, NS or EW, HN1 or HN2, H1 or H2, X or Y, L or T)",
          "F_N.AT2: more than one file to pair it with: F_E.AT2, F_EW.AT2",
          "F_E.AT2: not paired: F_N.AT2, its other component, could pair with more than one "
          "file: F_E.AT2, F_EW.AT2",
          "F_EW.AT2: not paired: F_N.AT2, its other component, could pair with more than one "
          "file: F_E.AT2, F_EW.AT2",
          "G_HN1.txt: no other horizontal component to pair it with: G_HN3.txt differs from it "
          "only in '3' for '1', not 90 degrees apart",
          "G_HN3.txt: no other horizontal component to pair it with: G_HN1.txt differs from it "
          "only in '1' for '3', not 90 degrees apart"}));
  // A_UP beside A_090 and A_360 does not keep them from pairing, and their pair is the only one
  // among the thirteen files.
  ASSERT_EQ(p.pairs.size(), 1U);
  EXPECT_EQ(files[p.pairs[0].first], "A_090.AT2");
}

// Many stations, each with two horizontal components and a vertical one.
TEST(pairs, many_stations) {
  // 5000 stations of three files each make 15000 names. Each name also carries the station number
  // twice, once after RSN and once after ST, beside the component code.
  std::vector<std::string> files;
  for (int s = 0; s < 5000; ++s) {
    const std::string station = "RSN" + std::to_string(s) + "_EQ_ST" + std::to_string(s);
    for (const char* c : {"-090.AT2", "-360.AT2", "-UP.AT2"}) files.push_back(station + c);
  }
  // Expected for each station: its 090 and 360 files make one pair, and its UP file gets one note.
  // No error may appear, so no RSN or station number from 0 to 4999 may be taken for an azimuth.
  const pairing p = pair_automatically(files);
  EXPECT_EQ(p.pairs.size(), 5000U);
  EXPECT_EQ(p.notes.size(), 5000U);
  EXPECT_TRUE(p.errors.empty());
}

}  // namespace
}  // namespace spectra::batch
