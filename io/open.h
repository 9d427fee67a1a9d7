// Opening and closing the data files of slot 11 by name.
#pragma once

#include <string>
#include <string_view>

namespace spectra::io {

// Returns `name` with its trailing blanks (0x20 only) removed.
std::string file_name(std::string_view name);

// Opens the file named by `name` for reading on slot `u`: for update if allowed, else read
// only; a name that does not exist is created empty. Failures end the run.
void open_for_reading(int u, std::string_view name);

// Opens the file named by `name` for writing on slot `u`, without emptying it before the close
// cuts it back: for update, else read only (the first write then fails), else created or emptied.
void open_for_writing(int u, std::string_view name);

// Closes slot `u`; a written file is cut back to the bytes written.
void close_slot(int u);

}  // namespace spectra::io
