// The fault and signal sweeps: a clean run that counts the calls, then one run per chosen call.
#include "sweep.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <thread>

namespace spectra::black_box {
namespace {

// Every entry under the work folder: a file's bytes, a folder or a symbolic link marked so.
using tree = std::map<std::string, std::string>;

// lay_out tells folders and links from file contents only by these marked texts, so a file whose
// bytes equal this text exactly would be laid out again as a folder.
const std::string folder_mark = "\x01 folder";

// Walks the whole tree under `root` and keys each entry by its path relative to `root`; a link is
// tested before is_directory, which follows links, and the iterator does not descend into a linked
// folder, so that folder is recorded as a link and nothing more.
tree snapshot(const fs::path& root) {
  tree t;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      t[name] = "\x01 link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      t[name] = folder_mark;
    } else {
      t[name] = slurp(it->path());
    }
  }
  return t;
}

// The map is ordered, so a folder's name, such as "p", comes before "p/part-1-of-3.csv", and
// folders are made before what they hold; a link's parent folder is made here before the link
// itself.
void lay_out(const scratch& s, const tree& t) {
  for (const auto& [name, bytes] : t) {
    const fs::path path = s.work() / name;
    if (bytes == folder_mark) {
      fs::create_directories(path);
    } else if (bytes.starts_with("\x01 link to ")) {
      fs::create_directories(path.parent_path());
      fs::create_symlink(bytes.substr(std::strlen("\x01 link to ")), path);
    } else {
      s.put(name, bytes);
    }
  }
}

// Runs as `how` says; a run still going after a minute is killed and fails the test.
outcome run_guarded(const scratch& s, const launch& how) {
  // Polls every 500 microseconds; SIGKILL is sent only once, and the loop keeps waiting until the
  // process ends so that wait() can still return its outcome.
  running r = s.start(how, "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  bool killed = false;
  while (!r.ended()) {
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "still running after a minute: killed";
      r.send(SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return r.wait();
}

// What the run to sweep does without faults.
struct reference {
  tree before;  // what it starts from
  tree after;   // what it leaves
  outcome clean;
  // Read from the SPECTRA_COUNTS file; the sweeps skip "allocations" and any kind with no calls.
  std::map<std::string, long> calls;  // by kind
};

// The extra entries go after the row's own, so SPECTRA_FAULT or SPECTRA_COUNTS is added to
// settings such as SPECTRA_SMALL_STEPS.
launch how_to_run(const swept& r, std::vector<std::string> env) {
  launch how;
  how.bin = r.bin;
  how.args = r.args;
  how.env = r.env;
  how.env.insert(how.env.end(), env.begin(), env.end());
  return how;
}

reference clean_run(const swept& r) {
  reference ref;
  {
    // prepare runs only once, in a scratch that is thrown away; each later run lays out this
    // snapshot, so it starts from the same bytes without running prepare again, which for merge,
    // plot and select means the real program.
    scratch s;
    r.prepare(s);
    ref.before = snapshot(s.work());
  }
  scratch s;
  lay_out(s, ref.before);
  // The counts file sits beside the work folder, so snapshots never see it and check_files never
  // reports it as a file left behind.
  const fs::path counts = s.work() / ".." / "counts";
  ref.clean = run_guarded(s, how_to_run(r, {"SPECTRA_COUNTS=" + counts.string()}));
  EXPECT_EQ(ref.clean.status, "exit 0") << ref.clean.err;
  ref.after = snapshot(s.work());
  for (const std::string& o : r.outputs) EXPECT_TRUE(ref.after.contains(o)) << o << " not written";
  ref.calls = read_counts(counts);
  EXPECT_FALSE(ref.calls.empty()) << r.bin << " wrote no counts";
  return ref;
}

// Returns `calls` spread evenly down to `most` of them, the first and last kept.
std::vector<long> spread(long calls, int most) {
  std::vector<long> picked;
  if (calls <= most) {
    for (long n = 1; n <= calls; ++n) picked.push_back(n);
  } else {
    for (int i = 0; i < most; ++i) picked.push_back(1 + i * (calls - 1) / (most - 1));
  }
  return picked;
}

// Says whether every line of `part` is in `whole`, in the same order, the first lines the same.
bool lines_kept(const std::string& part, const std::string& whole) {
  // Matches greedily: each line of `part` is searched for after the previous match, and the first
  // lines (the header) must be equal; a `part` with no final newline is refused, because its last
  // line may be cut.
  const std::vector<std::string> a = split_lines(part), b = split_lines(whole);
  if (a.empty() || b.empty() || a[0] != b[0] || !part.ends_with('\n')) return false;
  std::size_t j = 0;
  for (const std::string& line : a) {
    while (j < b.size() && b[j] != line) ++j;
    if (j == b.size()) return false;
    ++j;
  }
  return true;
}

// Checks the files a run left: the outputs as `output_ok` says, the rest as before, nothing new.
template <class Ok>
void check_files(const swept& r, const reference& ref, const tree& got, Ok output_ok) {
  // Three checks: no entry is new to both snapshots, every file that is not an output keeps its
  // old bytes, and each output is judged by `output_ok`.
  const std::set<std::string> outputs(r.outputs.begin(), r.outputs.end());
  for (const auto& [name, bytes] : got) {
    if (!ref.before.contains(name) && !ref.after.contains(name))
      ADD_FAILURE() << name << " was left (" << bytes.size() << " bytes)";
  }
  for (const auto& [name, bytes] : ref.before) {
    if (outputs.contains(name)) continue;
    const auto it = got.find(name);
    EXPECT_TRUE(it != got.end() && it->second == bytes) << name << " was changed or removed";
  }
  bool all_before = true, all_clean = true;
  for (const std::string& o : r.outputs) {
    const auto it = got.find(o);
    const auto old = ref.before.find(o);
    // as_before holds when the output is absent both before and now, or holds its old bytes.
    const bool as_before = it == got.end() ? old == ref.before.end()
                                           : old != ref.before.end() && old->second == it->second;
    const bool as_clean = it != got.end() && it->second == ref.after.at(o);
    all_before = all_before && as_before;
    all_clean = all_clean && as_clean;
    EXPECT_TRUE(output_ok(as_before, as_clean, it == got.end() ? nullptr : &it->second))
        << o
        << (it == got.end() ? " is missing"
                            : " holds " + std::to_string(it->second.size()) +
                                  " bytes, neither the old nor the new");
  }
  // For outputs committed as one, mixing old and new files fails even when each file passes alone.
  if (r.together) {
    EXPECT_TRUE(all_before || all_clean) << "some outputs are new and some old";
  }
}

bool is(const std::string& kind, std::initializer_list<const char*> kinds) {
  return std::any_of(kinds.begin(), kinds.end(), [&](const char* k) { return kind == k; });
}

}  // namespace

int fault_sweep(const swept& r, int most_per_kind) {
  const reference ref = clean_run(r);
  // A failed clean run has already recorded its failure; returning 0 also makes the caller's check
  // of the count fail.
  if (testing::Test::HasFailure()) return 0;
  int runs = 0;
  std::string by_kind;  // runs of each kind, of its calls
  for (const auto& [kind, calls] : ref.calls) {
    if (kind == "allocations" || calls == 0) continue;
    // Error 0 stands for a read or write that comes back short, so only those kinds get it.
    const std::vector<int> errors = is(kind, {"read", "write"})
                                        ? std::vector<int>{EIO, 0, ENOSPC, EINTR}
                                        : std::vector<int>{EIO, ENOSPC, EINTR};
    std::vector<std::pair<long, int>> faults;  // call, error
    // When every call with every error fits in the budget, all pairs are run; otherwise the calls
    // are spread and the errors taken in turn. With most_per_kind=5, one write call gives 4 runs,
    // but two calls give 8, which is over, so spread(2, 5) yields calls 1 and 2 with EIO and a
    // short write.
    if (calls * static_cast<long>(errors.size()) <= most_per_kind) {
      for (long n = 1; n <= calls; ++n) {
        for (const int err : errors) faults.emplace_back(n, err);
      }
    } else {
      const std::vector<long> picked = spread(calls, most_per_kind);
      for (std::size_t i = 0; i < picked.size(); ++i)
        faults.emplace_back(picked[i], errors[i % errors.size()]);
    }
    by_kind += " " + kind + " " + std::to_string(faults.size()) + "/" + std::to_string(calls);
    for (const auto& [nth, err] : faults) {
      SCOPED_TRACE(r.name + ": " + kind + " call " + std::to_string(nth) + " of " +
                   std::to_string(calls) + ", " + (err == 0 ? "short" : std::strerror(err)));
      scratch s;
      lay_out(s, ref.before);
      const outcome got =
          run_guarded(s, how_to_run(r, {"SPECTRA_FAULT=" + kind + " " + std::to_string(nth) + " " +
                                        std::to_string(err)}));
      ++runs;
      const bool retried = is(kind, {"read", "write", "fstat", "stat", "readlink", "ftruncate",
                                     "fsync", "fdatasync", "close", "fchmod"});
      // These faults must not change the result: a short read or write, EINTR on a kind that is
      // retried, or a failed hint.
      const bool ridden_out = (err == 0 && is(kind, {"read", "write"})) ||
                              (err == EINTR && retried) ||
                              is(kind, {"sync_file_range", "pipe", "fork"});
      const bool done = got.status == "exit 0";
      if (ridden_out) {
        EXPECT_TRUE(done) << "status " << got.status << ", standard error:\n" << got.err;
      }
      if (done) {
        EXPECT_TRUE(same_bytes("standard error", ref.clean.err, got.err));
        EXPECT_TRUE(same_bytes("standard output", ref.clean.out, got.out));
      } else {
        EXPECT_EQ(got.status, "exit 1") << got.err;
        // A message of its own: a line the clean run does not say, in the program's form.
        bool said = false;
        for (const std::string& line : split_lines(got.err)) {
          said = said || (line.starts_with(r.program + ": ") && line.ends_with('\n') &&
                          ref.clean.err.find(line) == std::string::npos);
        }
        EXPECT_TRUE(said) << "no message of its own:\n" << got.err;
      }
      check_files(r, ref, snapshot(s.work()),
                  [&](bool as_before, bool as_clean, const std::string* bytes) {
                    // A run that succeeded must leave the clean outputs; a run that failed may
                    // leave the old ones, or, if inputs may fail, an output whose lines are a
                    // subset, in order, of the clean run's first output.
                    if (done) return as_clean;
                    if (as_before) return true;
                    return r.inputs_may_fail && bytes != nullptr &&
                           lines_kept(*bytes, ref.after.at(r.outputs.front()));
                  });
    }
  }
  std::printf("%s: %d injected faults (runs/calls:%s)\n", r.name.c_str(), runs, by_kind.c_str());
  return runs;
}

int signal_sweep(const swept& r, int per_kind) {
  const reference ref = clean_run(r);
  if (testing::Test::HasFailure()) return 0;
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int runs = 0;
  for (const auto& [kind, calls] : ref.calls) {
    if (kind == "allocations" || calls == 0) continue;
    for (const long nth : spread(calls, per_kind)) {
      // The signal depends on the total count of runs, not on the call, so SIGINT, SIGTERM and
      // SIGHUP take turns across every kind.
      const int sig = signals[runs % 3];
      SCOPED_TRACE(r.name + ": " + strsignal(sig) + " before " + kind + " call " +
                   std::to_string(nth) + " of " + std::to_string(calls));
      scratch s;
      lay_out(s, ref.before);
      const fs::path counts = s.work() / ".." / "counts";
      const outcome got =
          run_guarded(s, how_to_run(r, {"SPECTRA_FAULT=" + kind + " " + std::to_string(nth) +
                                            " 0 " + std::to_string(sig),
                                        "SPECTRA_COUNTS=" + counts.string()}));
      ++runs;
      // The background sync makes fewer calls where the writing outruns it: a run that never
      // came to the call ends as the clean one.
      const bool reached = got.status != "exit 0" || read_counts(counts)[kind] >= nth;
      if (reached) {
        EXPECT_EQ(got.status, "signal " + std::to_string(sig)) << got.err;
        // Any standard error written must be a leading part of the clean run's, since a signalled
        // run must not write any message of its own.
        EXPECT_TRUE(ref.clean.err.starts_with(got.err)) << "a message of its own:\n" << got.err;
      } else {
        EXPECT_TRUE(same_bytes("standard error", ref.clean.err, got.err));
      }
      check_files(r, ref, snapshot(s.work()),
                  [&](bool as_before, bool as_clean, const std::string*) {
                    // A run the signal never reached must leave the clean outputs; a signalled run
                    // may leave either the clean outputs or the old ones.
                    return as_clean || (reached && as_before);
                  });
    }
  }
  std::printf("%s: %d signalled runs\n", r.name.c_str(), runs);
  return runs;
}

}  // namespace spectra::black_box
