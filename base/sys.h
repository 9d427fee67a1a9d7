// The one seam between the programs and the operating system's file calls: every open, read,
// write, fstat, ftruncate, fsync, fdatasync, rename, unlink and close goes through here, with the
// EINTR retry written once.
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
// unique; returns its descriptor, open for writing, or -1 with errno set.
int create_unique(std::string& path_template);

// Renames `from` to `to`, replacing `to` at once; returns 0, or -1 with errno set.
int rename(const char* from, const char* to);

// Removes the name `path`; returns 0, or -1 with errno set. Safe in a signal handler.
int unlink(const char* path);

// Releases the descriptor; returns 0, or -1 with errno set. An interrupted close has released it
// too (Linux), so EINTR counts as done and is never retried.
int close(int fd);

// Releases the descriptor in a helper process once this process has ended, or here if no helper
// can start: the last close of a file whose name is gone frees its blocks, which on some devices
// waits for each of them to be discarded.
void close_after_exit(int fd);

}  // namespace spectra::base::sys
