// The fatal run-time diagnostic: the one way a failed input or output operation ends the run.
#pragma once

#include <string>

namespace spectra::io {

// Numbered errors that this program raises.
inline constexpr int err_null_file_name = 107;
inline constexpr int err_truncation = 111;
inline constexpr int err_list_input = 112;
inline constexpr int err_no_space = 113;
inline constexpr int err_cant_read = 126;
inline constexpr int err_cant_write = 127;

// Returns the message of numbered error `code` (100 to 132).
const char* error_message(int code);

// Writes "<context>: <message>" and the state lines on standard error, closes every slot and
// aborts: the one way a failed input or output operation ends the run.
[[noreturn]] void fatal(const char* context, const char* message);

// What `fatal` throws on a thread where a fatal_to_caller lives.
struct fatal_stop {
  std::string context;
  std::string message;
};

// While one lives on a thread, `fatal` on that thread throws fatal_stop instead of writing the
// diagnostic and ending the process: for callers that read many files and report each failure
// on its own (and for the fuzz harness, where only real faults may count). The interactive
// program never makes one.
class fatal_to_caller {
 public:
  fatal_to_caller();
  ~fatal_to_caller();
  fatal_to_caller(const fatal_to_caller&) = delete;
  fatal_to_caller& operator=(const fatal_to_caller&) = delete;
};

// Ends the run with "<context>: end of file".
[[noreturn]] inline void fatal_end_of_file(const char* context) { fatal(context, "end of file"); }

// Ends the run with the message of numbered error `code`.
[[noreturn]] inline void fatal_error(const char* context, int code) {
  fatal(context, error_message(code));
}

// Ends the run with the system's text for `errnum`, as perror lays it out.
[[noreturn]] void fatal_system(const char* context, int errnum);

}  // namespace spectra::io
