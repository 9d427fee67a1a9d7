// Threads of the run: the processors the process may use, and work spread over them so that
// signals reach the calling thread alone.
#pragma once

#include <functional>

namespace spectra::response {

// Returns the number of processors in the process's affinity mask, at least 1.
int processors_available();

// Runs work(0) on the calling thread and work(1) to work(count - 1) on new threads that block
// every signal; returns when all have returned. A share whose thread cannot be started runs on
// the calling thread afterwards.
void run_parallel(int count, const std::function<void(int)>& work);

}  // namespace spectra::response
