// Reading a file while the system-call seam fails one call: the system's text, no descriptor left.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/sys_faults.h"
#include "records/file.h"
#include "tests/records/oracle.h"

namespace spectra::records {
namespace {

namespace sys = base::sys;

// Gives the count so far of one kind of call, read from calls_made() with the enum's value as
// index. The loop works with differences of these counts, since earlier cases and tests have
// already added to them.
long made(sys::call kind) { return sys::calls_made()[static_cast<std::size_t>(kind)]; }

TEST(read_bytes, system_call_faults) {
  testing::temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  std::string text;
  // About 30000 short lines, enough that the case failing the third read call expects an error, so
  // the file takes at least three reads.
  for (int i = 0; i < 30000; ++i) text += std::to_string(i) + " 0.5\n";
  const std::string path = dir.write("f.txt", text);
  struct {
    sys::call kind;
    long later;  // 1: the next call of its kind
    int err;
    std::string what;  // empty: read whole
  } cases[] = {
      {sys::call::open, 1, EACCES, "Permission denied"},
      {sys::call::open, 1, EMFILE, "Too many open files"},
      {sys::call::fstat, 1, EIO, "Input/output error"},
      {sys::call::read, 1, EIO, "Input/output error"},
      {sys::call::read, 3, EIO, "Input/output error"},
      {sys::call::read, 2, 0, ""},
      {sys::call::close, 1, EIO, "Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(sys::call_names[static_cast<std::size_t>(c.kind)]) + " " +
                 std::to_string(c.later) + " " + c.what);
    // The fault is armed at an absolute call number: the count made so far plus `later`. A value
    // of 1 fails the very next call of that kind.
    sys::arm({c.kind, made(c.kind) + c.later, c.err});
    const long opened = made(sys::call::open);
    const long closed = made(sys::call::close);
    const file_bytes f = read_bytes(path);
    if (c.what.empty()) {
      ASSERT_FALSE(f.error.has_value()) << f.error->what;
      EXPECT_EQ(f.bytes, text);
    } else {
      ASSERT_TRUE(f.error.has_value());
      EXPECT_EQ(f.error->path, path);
      EXPECT_EQ(f.error->line, 0);
      EXPECT_EQ(f.error->what, c.what);
    }
    // Every descriptor opened is closed again, whatever failed.
    const bool open_failed = c.kind == sys::call::open;
    // open is called once per case. close follows exactly when open succeeded, even when close is
    // the failing call or a read failed.
    EXPECT_EQ(made(sys::call::open) - opened, 1);
    EXPECT_EQ(made(sys::call::close) - closed, open_failed ? 0 : 1);
  }
  // An empty fault disarms the seam so later tests make real calls.
  sys::arm({});
}

}  // namespace
}  // namespace spectra::records
