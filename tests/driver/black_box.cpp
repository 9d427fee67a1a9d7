// Scratch folders, the fork/exec run of the binary and the byte comparison with a readable diff.
#include "black_box.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace spectra::black_box {

namespace {

// Opens `path` for the child; on failure the child can only give up.
int open_or_die(const char* path, int flags) {
  // The mode 0644 matters only when O_CREAT is given, that is, for the stdout and stderr files.
  // Exit status 126 marks a failed chdir or open, 125 a failed limit, affinity or signal setting,
  // and 127 a failed execve.
  const int fd = ::open(path, flags, 0644);
  if (fd < 0) _exit(126);
  return fd;
}

// Produces the strings that tests compare against outcome.status, such as "exit 0", or "signal 6"
// for an abort.
std::string describe(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return "signal " + std::to_string(WTERMSIG(wait_status));
  return "unknown " + std::to_string(wait_status);
}

// Makes every entry under `root` writable again so a folder made unreadable by a test can go.
void loosen(const fs::path& root) {
  std::error_code ec;
  // The root comes first so the iterator can read it at all. Each directory entry is loosened when
  // it is visited, before the iterator descends into it, so unreadable subfolders open in turn.
  // Errors are collected in `ec` and never thrown.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinks are skipped because fs::permissions follows a link, which could change a target
    // outside the scratch folder.
    if (!it->is_symlink())
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
}

}  // namespace

scratch::scratch() {
  std::string pattern = (fs::temp_directory_path() / "spectra_driver_XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so `pattern` ends up holding the real folder name. On
  // failure root_ and work_ stay empty, and the destructor then does nothing.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return;
  }
  root_ = pattern;
  work_ = root_ / "work";
  fs::create_directory(work_);
}

scratch::~scratch() {
  if (root_.empty()) return;
  // HasFailure looks at the current test's failures so far, so a folder from a failed test stays
  // on disk for inspection.
  if (testing::Test::HasFailure()) {
    std::fprintf(stderr, "scratch folder kept: %s\n", root_.c_str());
    return;
  }
  loosen(root_);
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void scratch::put(const fs::path& name, std::string_view bytes) const {
  const fs::path path = work_ / name;
  // Creates any missing parent folders, so a name such as "d/inside.txt" works.
  fs::create_directories(path.parent_path());
  spill(path, bytes);
}

void scratch::copy_in(const fs::path& from) const {
  fs::copy(from, work_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

running scratch::spawn(const fs::path& stdin_file, const launch& how) const {
  // The stdout and stderr files sit in the root, beside the work folder rather than in it, so
  // listing() never shows them. Each spawn truncates them.
  const fs::path out_path = root_ / "stdout";
  const fs::path err_path = root_ / "stderr";
  // Everything the child needs is prepared here: after fork only async-signal-safe calls.
  const std::string& bin = how.bin;
  const std::string in_s = stdin_file.string();
  const std::string out_s = out_path.string();
  const std::string err_s = err_path.string();
  const std::string work_s = work_.string();
  // The const_cast only satisfies execve's char* const[] type; the strings are not written to.
  // argv[0] is the binary path itself.
  std::vector<char*> argv{const_cast<char*>(bin.c_str())};
  for (const std::string& a : how.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // The parent's environment is passed on, and how.env entries are appended after the inherited
  // ones.
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (const std::string& e : how.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::optional<int> cpu = how.cpu;
  cpu_set_t one_cpu;
  CPU_ZERO(&one_cpu);
  if (cpu) CPU_SET(*cpu, &one_cpu);
  const rlimit space{how.address_space.value_or(RLIM_INFINITY),
                     how.address_space.value_or(RLIM_INFINITY)};

  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    // A running with pid -1 counts as already reaped, so ended() returns true and wait() goes
    // straight to collect().
    return {-1, out_path, err_path};
  }
  if (pid == 0) {
    // An abort must not leave a core file among the files the case compares.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // The program sizes its sweep by its affinity mask, so this is what it runs on.
    if (cpu && ::sched_setaffinity(0, sizeof one_cpu, &one_cpu) != 0) _exit(125);
    // chdir happens before the opens, so a relative stdin_file is resolved against the work
    // folder.
    if (::chdir(work_s.c_str()) != 0) _exit(126);
    ::dup2(open_or_die(in_s.c_str(), O_RDONLY), 0);
    ::dup2(open_or_die(out_s.c_str(), O_WRONLY | O_CREAT | O_TRUNC), 1);
    ::dup2(open_or_die(err_s.c_str(), O_WRONLY | O_CREAT | O_TRUNC), 2);
    if (how.address_space && ::setrlimit(RLIMIT_AS, &space) != 0) _exit(125);
    // An ignored or blocked signal stays so across exec: the signals the tests send end the
    // program as from a terminal, even where the tests run as a background job without job
    // control (SIGINT ignored), unless the case ignores it.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // Runs after the reset to defaults above, so SIGINT is ignored only when the case asks for it.
    if (how.interrupt_ignored && ::sigaction(SIGINT, &ignore, nullptr) != 0) _exit(125);
    ::execve(bin.c_str(), argv.data(), envp.data());
    // _exit rather than exit, so the forked copy does not run the parent's atexit handlers or
    // flush its stdio buffers a second time.
    _exit(127);
  }
  return {pid, out_path, err_path};
}

outcome scratch::run_with_stdin_file(const fs::path& stdin_file) const {
  return spawn(stdin_file, launch{}).wait();
}

outcome scratch::run(std::string_view stdin_bytes) const {
  const fs::path in_path = root_ / "stdin";
  // Each run rewrites the same root/stdin file, so a started child that is still reading shares it
  // with any later run in this scratch folder.
  spill(in_path, stdin_bytes);
  return run_with_stdin_file(in_path);
}

running scratch::start(std::string_view stdin_bytes, std::optional<int> cpu) const {
  const fs::path in_path = root_ / "stdin";
  spill(in_path, stdin_bytes);
  launch how;
  how.cpu = cpu;
  return spawn(in_path, how);
}

running scratch::start(const launch& how, std::string_view stdin_bytes) const {
  const fs::path in_path = root_ / "stdin";
  spill(in_path, stdin_bytes);
  return spawn(in_path, how);
}

outcome scratch::run(const launch& how, std::string_view stdin_bytes) const {
  const fs::path in_path = root_ / "stdin";
  spill(in_path, stdin_bytes);
  return spawn(in_path, how).wait();
}

running::running(pid_t pid, fs::path out_path, fs::path err_path)
    : pid_(pid), out_path_(std::move(out_path)), err_path_(std::move(err_path)) {}

// Setting the source pid to -1 means only one destructor kills and reaps the child.
running::running(running&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      wait_status_(other.wait_status_),
      max_rss_kb_(other.max_rss_kb_),
      out_path_(std::move(other.out_path_)),
      err_path_(std::move(other.err_path_)) {}

running::~running() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
  }
}

bool running::ended() {
  if (pid_ < 0) return true;
  // With WNOHANG, waitpid returns 0 while the child still runs. EINTR also reports "not yet", so
  // the caller simply polls again. Reaping here records no rusage, so a later wait() reports
  // max_rss_kb as 0.
  const pid_t got = ::waitpid(pid_, &wait_status_, WNOHANG);
  if (got == 0 || (got < 0 && errno == EINTR)) return false;
  if (got < 0) ADD_FAILURE() << "waitpid: " << std::strerror(errno);
  pid_ = -1;
  return true;
}

void running::send(int sig) const {
  // The pid check keeps -1 from reaching kill, where it would signal every process the caller may
  // signal.
  if (pid_ >= 0 && ::kill(pid_, sig) != 0) ADD_FAILURE() << "kill: " << std::strerror(errno);
}

outcome running::wait() {
  while (pid_ >= 0) {
    rusage usage{};
    if (::wait4(pid_, &wait_status_, 0, &usage) >= 0) {
      // On Linux ru_maxrss is already in kilobytes.
      max_rss_kb_ = usage.ru_maxrss;
      pid_ = -1;
    } else if (errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      // The empty outcome leaves pid_ set, so the destructor still kills and reaps the child.
      return {};
    }
  }
  return collect();
}

outcome running::collect() const {
  outcome result;
  result.status = describe(wait_status_);
  result.max_rss_kb = max_rss_kb_;
  result.out = slurp(out_path_);
  result.err = slurp(err_path_);
  return result;
}

std::vector<std::string> scratch::listing() const {
  std::vector<std::string> names;
  // Only one level is listed, and folders are included; each item is a bare filename.
  for (const auto& entry : fs::directory_iterator(work_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, long> read_counts(const fs::path& path) {
  std::map<std::string, long> counts;
  std::istringstream in(slurp(path));
  std::string kind;
  long n = 0;
  while (in >> kind >> n) counts[kind] = n;
  return counts;
}

void spill(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A stream that failed to open makes the write a no-op and leaves it failed, so this single
  // check covers both open and write errors.
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each piece keeps its line feed, so joining the pieces gives back the text. Example: "a\nb"
  // gives "a\n" and "b"; "a\n" gives only "a\n"; "" gives nothing.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    lines.emplace_back(text.substr(start, stop - start));
    start = stop;
  }
  return lines;
}

std::string escaped(std::string_view text) {
  std::string s;
  for (const char c : text) {
    // The unsigned cast keeps bytes of 0x80 and above from comparing as negative. Example: 0x1a
    // becomes "\x1a" and 0xe9 becomes "\xe9".
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
      case '\n':
        s += "\\n";
        break;
      case '\r':
        s += "\\r";
        break;
      case '\t':
        s += "\\t";
        break;
      case '\\':
        s += "\\\\";
        break;
      default:
        if (b < 0x20 || b >= 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", b);
          s += buf;
        } else {
          s += c;
        }
    }
  }
  return s;
}

testing::AssertionResult same_bytes(std::string_view what, std::string_view expected,
                                    std::string_view actual) {
  if (expected == actual) return testing::AssertionSuccess();
  const auto want = split_lines(expected);
  const auto got = split_lines(actual);
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  std::ostringstream msg;
  msg << what << " differs (expected " << expected.size() << " bytes, got " << actual.size()
      << "); first difference in line " << i + 1 << ":\n";
  const auto show = [&msg](const char* label, const std::vector<std::string>& lines,
                           std::size_t k) {
    msg << label;
    if (k < lines.size()) {
      msg << '"' << escaped(lines[k]) << "\"\n";
    } else {
      msg << "(no more lines)\n";
    }
  };
  show("  expected: ", want, i);
  show("  actual:   ", got, i);
  // Short texts are shown whole: the context usually explains the first difference.
  if (expected.size() + actual.size() < 4000) {
    msg << "  expected whole: \"" << escaped(expected) << "\"\n";
    msg << "  actual whole:   \"" << escaped(actual) << "\"\n";
  }
  return testing::AssertionFailure() << msg.str();
}

std::string table_prompt() { return "\n Enter File Name for Ground Motion Acceleraration:\n"; }

std::string damping_prompt(std::string_view echo) {
  // The echo carries no line end, so one is added before the damping prompt.
  return table_prompt() + std::string(echo) + "\n\n Enter Damping Factor\n";
}

std::string transcript(std::string_view echo) {
  return damping_prompt(echo) + "\n Enter Output File Name (*.csv)\n";
}

std::string make_table(int rows, double step, int decimals) {
  std::string table = "time";
  // The header has 22 columns: time, then a1 to a21.
  for (int j = 1; j <= 21; ++j) table += ",a" + std::to_string(j);
  table += '\n';
  char buf[64];
  for (int i = 0; i < rows; ++i) {
    // Example: i=3, step 0.02 and decimals 2 print "0.06".
    std::snprintf(buf, sizeof buf, "%.*f", decimals, i * step);
    table += buf;
    for (int j = 1; j <= 21; ++j) {
      // Values lie in -0.05..0.05. Example: i=0, j=1 gives (3 % 11 - 5) * 0.01 = -0.02, printed as
      // ",-0.02".
      std::snprintf(buf, sizeof buf, ",%.2f", ((i * 7 + j * 3) % 11 - 5) * 0.01);
      table += buf;
    }
    table += '\n';
  }
  return table;
}

}  // namespace spectra::black_box
