// Start-up and end of the run: floating-point environment, signal handlers, end-of-run closing.
#pragma once

namespace spectra::io {

// Resets the floating-point environment, installs the four signal handlers, connects slots 0,
// 5 and 6 to the console streams and registers the end-of-run closing.
void start_up();

// Closes every slot still open (a written file cut back to its bytes) and writes out standard
// output; runs at most once in a process. Safe in a signal handler: it neither allocates nor
// frees, and writes through the descriptors alone.
void end_of_run_closing();

// While one lives on the thread, an interrupt or a termination request writes its text at once
// but ends the run only when the last one goes: the closing must not find a slot half changed.
class end_hold {
 public:
  end_hold() noexcept;
  ~end_hold();
  end_hold(const end_hold&) = delete;
  end_hold& operator=(const end_hold&) = delete;
};

// Ends the run abnormally: text on standard error, the closing, then abort.
[[noreturn]] void abnormal_end(const char* text);

// Ends the run abnormally once its text is written: the closing, then abort.
[[noreturn]] void abort_run();

}  // namespace spectra::io
