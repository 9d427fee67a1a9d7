// The fatal run-time diagnostic: the one way a failed input or output operation ends the run.
#pragma once

namespace spectra::io {

// Numbered errors that this program raises.
inline constexpr int err_null_file_name = 107;
inline constexpr int err_truncation = 111;
inline constexpr int err_list_input = 112;
inline constexpr int err_no_space = 113;
inline constexpr int err_cant_read = 126;
inline constexpr int err_cant_write = 127;

// Returns the message of numbered error `number` (100 to 132).
const char* error_message(int number);

// Writes "<context>: end of file", the state lines, closes every slot and aborts.
[[noreturn]] void fatal_end_of_file(const char* context);

// Writes "<context>: <message of number>", the state lines, closes every slot and aborts.
[[noreturn]] void fatal_error(const char* context, int number);

// Writes "<context>: <system text for errnum>", the state lines, closes every slot and aborts.
[[noreturn]] void fatal_system(const char* context, int errnum);

// Writes "<context>: <message>" for a failure that has no number, then ends as the others.
[[noreturn]] void fatal_message(const char* context, const char* message);

}  // namespace spectra::io
