// The one seam between the programs and the operating system's file calls: every open, read,
// write, stat, readlink, ftruncate, fsync, fdatasync, sync_file_range, fchmod, link, rename (and
// exchange), unlink, close, pipe and fork goes through here, with the EINTR retry written once.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace spectra::base::sys {

// Opens `path` with `flags` (close-on-exec added) and `mode`; returns the descriptor or -1 with
// errno set.
int open(const char* path, int flags, int mode = 0);

// Reads up to `n` bytes; returns the bytes read (0 at the end) or -1 with errno set.
ssize_t read(int fd, void* buf, std::size_t n);

// Writes up to `n` bytes; returns the bytes written, which may be fewer, or -1 with errno set.
ssize_t write(int fd, const void* buf, std::size_t n);

// Returns 0 and fills `st`, or -1 with errno set.
int fstat(int fd, struct stat& st);

// Returns 0 and fills `st` for the file at `path`, its symbolic links followed; or -1 with errno
// set.
int stat(const char* path, struct stat& st);

// As stat, but a symbolic link is described itself.
int lstat(const char* path, struct stat& st);

// Returns 0 and sets `target` to the text of the symbolic link at `path`, or -1 with errno set.
int readlink(const char* path, std::string& target);

// Cuts the file back to `length` bytes; returns 0, or -1 with errno set.
int ftruncate(int fd, off_t length);

// Writes the file's data to its device; returns 0, or -1 with errno set.
int fsync(int fd);

// Writes the file's data, and the metadata needed to read it back, to its device; returns 0, or
// -1 with errno set.
int fdatasync(int fd);

// Starts writing bytes [offset, offset + length) of the file to its device without waiting, so
// that a later fsync has less left to do; a hint, whose failure changes nothing.
void start_writeback(int fd, off_t offset, off_t length);

// Creates a new file from `path_template`, whose last six characters are XXXXXX and become
// unique, with the mode a new file gets (0666 less the umask); returns its descriptor, open for
// writing, or -1 with errno set, no file left.
int create_unique(std::string& path_template);

// Creates a file without a name in `folder` (O_TMPFILE), open for writing, with the mode a new
// file gets; returns its descriptor, or -1 with errno set (EOPNOTSUPP, EISDIR or EINVAL where the
// file system or kernel cannot).
int create_unnamed(const char* folder);

// Gives the file open at `fd`, made by create_unnamed, the new name `path`; returns 0, or -1
// with errno set (EEXIST when the name is taken).
int link_unnamed(int fd, const char* path);

// Renames `from` to `to`, replacing `to` at once; returns 0, or -1 with errno set.
int rename(const char* from, const char* to);

// Swaps the files named `a` and `b` at once (renameat2 RENAME_EXCHANGE), both of which must exist;
// returns 0, or -1 with errno set (EINVAL where the file system cannot). Counted and failed as a
// rename.
int exchange(const char* a, const char* b);

// Removes the name `path`; returns 0, or -1 with errno set. Safe in a signal handler.
int unlink(const char* path);

// Releases the descriptor; returns 0, or -1 with errno set. An interrupted close has released it
// too (Linux), so EINTR counts as done and is never retried.
int close(int fd);

// Makes a pipe whose ends close on exec; returns 0, or -1 with errno set.
int pipe(int ends[2]);

// Releases the descriptor in a helper process once this process has ended, or here if no helper
// can start: the last close of a file whose name is gone frees its blocks, which on some devices
// waits for each of them to be discarded.
void close_after_exit(int fd);

}  // namespace spectra::base::sys
