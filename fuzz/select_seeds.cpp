// Seeds of spectra-select's targets: metadata tables and built-in target texts.
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

void write_select_seeds(const fs::path& root);

namespace {

void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

}  // namespace

void write_select_seeds(const fs::path& root) {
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
  const char* targets[] = {
      "asce7:SDS=1.0,SD1=0.6,TL=8",     "asce7:sds=1.5,sd1=0.9,tl=12,mcer",
      "ec8:TYPE=1,GROUND=C,AG=0.25g",   "ec8:TYPE=2,GROUND=E,AG=2.45m/s2,XI=10",
      "ec8:TYPE=1,GROUND=A,AG=1e2 gal", "asce7:SDS=1,SD1=2,TL=1",
  };
  int k = 0;
  for (const char* m : metas) put(root / "select_meta_read", "meta" + std::to_string(k++), m);
  k = 0;
  for (const char* t : targets) put(root / "select_target", "target" + std::to_string(k++), t);
}
