// The run of spectra-batch.
#include "batch/run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "batch/output.h"
#include "records/read.h"

namespace spectra::batch {

namespace {

// Files read, computed and written together: enough for every thread to have work, few enough
// that memory follows the largest record and the threads, not the number of files.
int chunk_files(int threads) { return std::max(64, 32 * threads); }

void say(const records::read_error& e) {
  if (e.line > 0) {
    std::fprintf(stderr, "spectra-batch: %s:%ld: %s\n", e.path.c_str(), e.line, e.what.c_str());
  } else {
    std::fprintf(stderr, "spectra-batch: %s: %s\n", e.path.c_str(), e.what.c_str());
  }
}

// A record ready for the engine, with the factors of its units.
struct prepared {
  const records::record* rec;
  factors scale;
};

std::string header(const options& o, bool single) {
  std::string line = "record,damping";
  if (o.rows == layout::long_rows) {
    line += ",period";
    for (const spectrum s : o.spectra)
      line += std::string(",") + spectrum_names[static_cast<int>(s)];
  } else {
    for (const spectrum s : o.spectra) {
      for (const double t : o.periods) {
        line += ',';
        line += spectrum_names[static_cast<int>(s)];
        line += '@';
        append_number(line, t, single);
      }
    }
  }
  return line + "\n";
}

const std::vector<double>& values_of(const engine::table& t, spectrum s) {
  switch (s) {
    case spectrum::sa:
      return t.sa;
    case spectrum::sv:
      return t.sv;
    case spectrum::sd:
      return t.sd;
    case spectrum::psa:
      return t.psa;
    case spectrum::psv:
      break;
  }
  return t.psv;
}

double factor_of(const factors& f, spectrum s) {
  return s == spectrum::sa || s == spectrum::psa ? f.acceleration : f.length;
}

// Appends the lines of record r of `t`.
void append_lines(std::string& out, const options& o, const engine::table& t, int r,
                  const prepared& p, bool single) {
  for (int d = 0; d < t.dampings; ++d) {
    std::string lead;
    append_field(lead, p.rec->name);
    lead += ',';
    append_number(lead, o.dampings[static_cast<std::size_t>(d)], single);
    if (o.rows == layout::wide_rows) out += lead;
    for (int k = 0; k < t.periods; ++k) {
      if (o.rows == layout::long_rows) {
        out += lead;
        out += ',';
        append_number(out, o.periods[static_cast<std::size_t>(k)], single);
        for (const spectrum s : o.spectra) {
          out += ',';
          append_number(out, values_of(t, s)[t.at(r, d, k)] * factor_of(p.scale, s), single);
        }
        out += '\n';
      }
    }
    if (o.rows == layout::wide_rows) {
      for (const spectrum s : o.spectra) {
        for (int k = 0; k < t.periods; ++k) {
          out += ',';
          append_number(out, values_of(t, s)[t.at(r, d, k)] * factor_of(p.scale, s), single);
        }
      }
      out += '\n';
    }
  }
}

// A progress bar on standard error: files done, rate and time left.
class progress_bar {
 public:
  progress_bar(bool on, std::size_t total)
      : on_(on), total_(total), start_(std::chrono::steady_clock::now()) {}
  void show(std::size_t done) const {
    if (!on_ || total_ == 0) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0.0;
    constexpr int width = 30;
    const int filled = static_cast<int>(width * done / total_);
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu files, %.1f files/s, %.0f s left ", filled,
                 "##############################", width - filled, "", done, total_, rate, left);
    if (done == total_) std::fputc('\n', stderr);
  }

 private:
  bool on_;
  std::size_t total_;
  std::chrono::steady_clock::time_point start_;
};

// Writes `text` to `out`; says what went wrong and returns false on a failure.
bool write_or_say(output_file& out, const std::string& text) {
  if (text.empty()) return true;
  const std::string why = out.write(text);
  if (!why.empty()) std::fprintf(stderr, "spectra-batch: %s\n", why.c_str());
  return why.empty();
}

}  // namespace

int run(const options& o) {
  const bool single = o.mode == engine::precision::single;
  const int threads = o.jobs > 0 ? o.jobs : base::processors_available();
  bool failed = false;
  std::size_t computed = 0;

  output_file out;
  if (const std::string why = out.open(o.output); !why.empty()) {
    std::fprintf(stderr, "spectra-batch: %s\n", why.c_str());
    return 1;
  }
  std::string text = header(o, single);

  const progress_bar bar(o.progress, o.files.size());
  std::vector<std::string> lines;  // of each record of a chunk
  const auto chunk = static_cast<std::size_t>(chunk_files(threads));
  for (std::size_t first = 0; first < o.files.size(); first += chunk) {
    const std::size_t count = std::min(chunk, o.files.size() - first);

    // Read and parse the files of this chunk at once.
    std::vector<records::read_result> read(count);
    std::atomic<std::size_t> next{0};
    base::run_parallel(std::min<int>(threads, static_cast<int>(count)), [&](int) {
      for (std::size_t k; (k = next.fetch_add(1)) < count;) {
        read[k] = records::read_file(o.files[first + k], o.format, o.dt);
      }
    });

    std::vector<prepared> ready;
    for (const records::read_result& r : read) {
      if (r.error) {
        say(*r.error);
        failed = true;
        continue;
      }
      for (const records::record& rec : r.records) {
        std::optional<unit> in = rec.unit == "g" ? std::optional<unit>(unit::g) : o.in_unit;
        if (o.out_unit && !in) {
          say({rec.name, 0, "its unit is unknown: give it with --units IN:OUT"});
          failed = true;
          continue;
        }
        if (rec.acc.empty() || !std::isfinite(rec.dt) || rec.dt <= 0) {
          say({rec.name, 0, rec.acc.empty() ? "no samples" : "no sampling interval above 0 s"});
          failed = true;
          continue;
        }
        ready.push_back({&rec, conversion(in, o.out_unit)});
      }
    }
    if (!ready.empty()) {
      std::vector<engine::record> inputs;
      for (const prepared& p : ready) {
        engine::record e;
        e.nn = static_cast<int>(p.rec->acc.size());
        e.dt = p.rec->dt;
        // The single rule rounds the samples to single itself, as the table read would.
        e.ddy_double = p.rec->acc.data();
        inputs.push_back(e);
      }
      engine::request req;
      req.records = inputs;
      req.periods = o.periods;
      req.dampings = o.dampings;
      req.mode = o.mode;
      req.initial = o.initial;
      req.tail = o.tail;
      req.threads = threads;
      const engine::result res = engine::compute(req);
      if (!res.ok()) {
        std::fprintf(stderr, "spectra-batch: %s\n", res.error.c_str());
        return 1;
      }
      // The lines of each record composed at once, written in order.
      // Kept from chunk to chunk, so that their memory is taken once.
      if (lines.size() < ready.size()) lines.resize(ready.size());
      std::atomic<std::size_t> next_record{0};
      base::run_parallel(std::min<int>(threads, static_cast<int>(ready.size())), [&](int) {
        for (std::size_t r; (r = next_record.fetch_add(1)) < ready.size();) {
          lines[r].clear();
          append_lines(lines[r], o, res.values, static_cast<int>(r), ready[r], single);
        }
      });
      computed += ready.size();
      for (std::size_t r = 0; r < ready.size(); ++r) {
        if (!write_or_say(out, text) || !write_or_say(out, lines[r])) return 1;
        text.clear();
      }
    }
    if (!write_or_say(out, text)) return 1;
    text.clear();
    bar.show(first + count);
  }

  if (computed == 0) {
    std::fprintf(stderr, "spectra-batch: no record could be computed%s\n",
                 o.output.empty() ? "" : "; the output was not written");
    return 1;
  }
  if (const std::string why = out.commit(); !why.empty()) {
    std::fprintf(stderr, "spectra-batch: %s\n", why.c_str());
    return 1;
  }
  return failed ? 1 : 0;
}

}  // namespace spectra::batch
