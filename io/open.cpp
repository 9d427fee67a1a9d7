// Opening and closing the data files of slot 11 by name.
#include "io/open.h"

#include <fcntl.h>

#include <cerrno>

#include "base/sys.h"
#include "io/diag.h"
#include "io/fatal.h"
#include "io/slot.h"

namespace spectra::io {

namespace {

constexpr int create_mode = 0666;  // narrowed by the umask, as any new file

// Names the slot before anything can fail, so that a diagnostic shows the name.
std::string name_slot(int u, std::string_view name) {
  std::string fname = file_name(name);
  note_open(u);
  slot(u).set_name(fname);
  if (fname.empty()) fatal_error("open", err_null_file_name);
  return fname;
}

}  // namespace

std::string file_name(std::string_view name) {
  std::size_t end = name.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1));
}

void open_for_reading(int u, std::string_view name) {
  std::string fname = name_slot(u, name);
  // The table is only ever read, so read-only access is all the update open would give here.
  int fd = base::sys::open(fname.c_str(), O_RDONLY);
  if (fd < 0) {
    int err = errno;
    if (err != ENOENT) fatal_system("open", err);
    int created = base::sys::open(fname.c_str(), O_WRONLY | O_CREAT | O_EXCL, create_mode);
    if (created < 0) fatal_system("open", errno);
    base::sys::close(created);
    fd = base::sys::open(fname.c_str(), O_RDONLY);
    if (fd < 0) {
      note_start(u, diag().layout, direction::reading);
      fatal_error("read start", err_cant_read);
    }
  }
  slot(u).attach_input(fd, fname, true);
}

void open_for_writing(int u, std::string_view name) {
  std::string fname = name_slot(u, name);
  int fd = base::sys::open(fname.c_str(), O_RDWR);
  bool writable = fd >= 0;
  if (fd < 0) fd = base::sys::open(fname.c_str(), O_RDONLY);
  if (fd < 0) {
    fd = base::sys::open(fname.c_str(), O_WRONLY | O_CREAT | O_TRUNC, create_mode);
    writable = true;
  }
  if (fd < 0) fatal_system("open", errno);
  slot(u).attach_output(fd, fname, writable);
}

void close_slot(int u) { slot(u).close(); }

}  // namespace spectra::io
