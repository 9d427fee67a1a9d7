// Seeds of spectra-plot's reader targets: the spectrum CSVs and target spectra it meets.
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

// Writes the spectra-plot seeds under root: the spectrum CSVs into plot_csv_read and the target
// spectra into plot_target_read.
void write_plot_seeds(const fs::path& root);

namespace {

// Creates dir and any missing parents, then writes bytes in binary mode, so the CR bytes of the
// seeds reach the file unchanged; a file already there is truncated first.
void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

}  // namespace

void write_plot_seeds(const fs::path& root) {
  // Each entry is a C string, so a seed would end at its first NUL byte; none of these holds one.
  const char* csvs[] = {
      // spectra-batch with units and RotD: components, then pairs with their RotD alone.
      "record,damping,period_s,sa_g,sv_m_s,sd_m,psa_g,psv_m_s,rotd50_g,rotd5.5_g,rotd00_angle_deg,"
      "rotd100_angle_deg\n"
      "a.AT2,0.05,0,0.2,0,0,0.2,0,,,,\n"
      "a.AT2,0.05,0.1,0.5,0.01,1e-4,0.49,0.02,,,,\n"
      "b.AT2,0.05,0.1,0.4,0.01,1e-4,0.39,0.02,,,,\n"
      "a.AT2+b.AT2,0.05,0.1,,,,,,0.45,0.3,12,102\n",
      "record,damping,period_s,sd_cm,sa_cm_s2\r\n\"x,\"\"y\"\"\",0.02,0.5,1.5,nan\r\n"
      "\"x,\"\"y\"\"\",0.02,1,inf,-1e3\r\n",
      "record,damping,period,sa,psa\nr,0.05,0.1,1,2\nr,0.05,0.2,1,2\n\nq,0.1,0.1,3,\n",
      "record,damping,period_s,psa_mm_s2,psv_mm_s\n\"multi\nline\",0.05,1e-3,1e99,-0\n",
      "record,damping,psa_g@0.1\nr,0.05,1\n",
      // The interactive program's table.
      " period(s),      Acc,      Acc,      Vel,      Vel,      Dis,      Dis\n"
      "  0.0500,    1.25,********,    0.10,     nan,    0.01,    0.02\n"
      "  0.0550,    1.50,    2.00,    0.20,    0.30,    0.03,    0.04\n",
  };
  const char* targets[] = {
      "# ASCE 7-16, site class D, 5% damping, Sa in g\nT Sa\n0 0.4\n0.1 1.0\n0.5 1.0\n1 0.5\n",
      "period_s,sa_cm_s2\n0.02,200\n0.5,600\n5,50\n",
      "# damping ratio = 0.02\n# xi: 2 %\nT [s]  Sa [m/s2]\n0.1;1\n1;2\n",
      "T Sa(gal)\n0.1\t1\n0.2\t1.7e308\n",
      "# 1 g = 9.81 m/s2\n0.1 1\n1 0.5\n",
      "0.5 1\n0.1 1\n",
  };
  int k = 0;
  for (const char* c : csvs) put(root / "plot_csv_read", "csv" + std::to_string(k++), c);
  k = 0;
  // Each target is written three times, once per unit byte. std::to_string takes the char as an
  // int, so the names end in _0, _1 or _2. k is raised only after the inner loop, so the three
  // files of one target share its number.
  for (const char* t : targets) {
    // The first byte picks the unit the command line gives.
    for (const char unit : {'\0', '\1', '\2'}) {
      put(root / "plot_target_read", "target" + std::to_string(k) + "_" + std::to_string(unit),
          std::string(1, unit) + t);
    }
    ++k;
  }
}
