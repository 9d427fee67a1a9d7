// Reading a whole file into memory through the system-call seam.
#pragma once

#include <optional>
#include <string>

#include "records/record.h"

namespace spectra::records {

// The bytes of one file, or the error that stopped their read.
struct file_bytes {
  std::string bytes;
  std::optional<read_error> error;
};

// Reads the whole file at `path`; a directory, a missing or unreadable file give the system's
// text, an empty file gives "empty file".
file_bytes read_bytes(const std::string& path);

}  // namespace spectra::records
