// Tests of the system-call seam's release of a descriptor after the process ends.
#include "base/sys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace spectra::base {
namespace {

// Says whether the other ends of the pipe read at `fd` are all closed, without waiting.
bool writers_gone(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

// A process hands the write end of a pipe to close_after_exit: its own copy is closed at once, a
// helper holds the pipe while the process lives, and closes it once the process has ended; the
// helper holds nothing else, so that the process's other pipes end with the process.
TEST(close_after_exit, holds_the_descriptor_until_the_process_ends) {
  int held[2], other[2], ready[2], go[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(other), 0);
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(held[0]);
    ::close(other[0]);
    ::close(ready[0]);
    ::close(go[1]);
    sys::close_after_exit(held[1]);
    const bool closed_here = ::fcntl(held[1], F_GETFD) == -1;
    ::close(other[1]);
    const char c = closed_here ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) ::_exit(3);
    char wait;
    while (::read(go[0], &wait, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(held[1]);
  ::close(other[1]);
  ::close(ready[1]);
  ::close(go[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y') << "the caller's descriptor stayed open";
  // The helper closes what it does not hold as it starts: this poll waits for that.
  pollfd p{other[0], POLLIN, -1};
  ASSERT_EQ(::poll(&p, 1, -1), 1);
  EXPECT_NE(p.revents & POLLHUP, 0) << "another descriptor stayed open in the helper";
  EXPECT_FALSE(writers_gone(held[0])) << "released while the process lives";
  ::close(go[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Now the helper lets go: the read sees the end once it has.
  char rest;
  EXPECT_EQ(::read(held[0], &rest, 1), 0);
  ::close(held[0]);
  ::close(other[0]);
  ::close(ready[0]);
}

}  // namespace
}  // namespace spectra::base
