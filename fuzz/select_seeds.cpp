// Seeds of spectra-select's inputs: metadata tables, built-in target texts and spectra files.
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

// Writes spectra-select's seeds under root: spectra files, metadata tables and built-in target
// texts, each into its own folder.
void write_select_seeds(const fs::path& root);

namespace {

void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

}  // namespace

void write_select_seeds(const fs::path& root) {
  // The tables vary their header case and naming. They include a comment line, quoted commas and
  // doubled quotes, empty fields, inf, a CRLF row, one rsn shared by two records, and a table with
  // neither a record nor an rsn column.
  const char* metas[] = {
      "record,event,magnitude,distance_km,vs30_m_s\n"
      "RSN1063_NORTHR_RRS228.AT2,Northridge-01,6.69,6.5,282.25\n"
      "RSN175_IMPVALL.H_H-E12140,Imperial Valley-06,6.53,18.2,196.25\n",
      "# from the flatfile\nRSN,Event,Magnitude,Distance,Vs30,Mechanism\n"
      "1063,\"Chi-Chi, Taiwan\",7.62,,,\"reverse \"\"oblique\"\"\"\n"
      "RSN8883,14383980,5.39,20.1,inf\r\n",
      "record,rsn\na,1\nb,1\n",
      "event,magnitude\nA,6\n",
  };
  // These use lower- and upper-case keys, a ground acceleration given in g, m/s2 or gal after a
  // space, and an SD1 above SDS.
  const char* targets[] = {
      "asce7:SDS=1.0,SD1=0.6,TL=8",     "asce7:sds=1.5,sd1=0.9,tl=12,mcer",
      "ec8:TYPE=1,GROUND=C,AG=0.25g",   "ec8:TYPE=2,GROUND=E,AG=2.45m/s2,XI=10",
      "ec8:TYPE=1,GROUND=A,AG=1e2 gal", "asce7:SDS=1,SD1=2,TL=1",
  };
  // The first byte picks the component: psa, rotd50, rotd100.
  const std::string spectra[] = {
      std::string(1, '\0') +
          "record,damping,period_s,psa_g,rotd50_g\na,0.05,0.1,1,\nb,0.05,0.1,3,\na,0.05,1,2,\n"
          "b,0.05,1,4,\nc,0.02,0.1,1,\n",
      std::string(1, '\1') +
          "record,damping,period_s,psa_g,rotd50_g,rotd100_g,rotd00_angle_deg,rotd100_angle_deg\n"
          "a+b,0.05,0,,0.1,0.2,10,100\na+b,0.05,0.1,,0.3,0.4,20,110\n"
          "a,0.05,0,0.1,,,,\na,0.05,0.1,0.2,,,,\n"
          "c+d,0.05,0,,0.1,0.2,10,100\nc+d,0.05,0.10000000000000001,,0.3,0.4,20,110\n",
      std::string(1, '\2') +
          "record,damping,period,psa,rotd100\np,0.05,0.1,1,\np,0.05,0.2,1,\nq,0.05,0.1,,5\n"
          "q,0.05,0.2,nan,6\n",
  };
  // In the second seed, the c+d pair gives its second period as 0.10000000000000001, which parses
  // to the same double as 0.1.
  int k = 0;
  for (const std::string& c : spectra) {
    put(root / "select_spectra_read", "spectra" + std::to_string(k++), c);
  }
  k = 0;
  for (const char* m : metas) put(root / "select_meta_read", "meta" + std::to_string(k++), m);
  k = 0;
  // Target texts are written whole, with no leading byte, because that fuzz target reads all of
  // its bytes as the text.
  for (const char* t : targets) put(root / "select_target", "target" + std::to_string(k++), t);
}
