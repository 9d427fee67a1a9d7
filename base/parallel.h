// Threads of the run: the processors the process may use, and work spread over them so that
// signals reach the calling thread alone.
#pragma once

#include <functional>

namespace spectra::base {

// Returns the number of processors in the process's affinity mask, at least 1.
int processors_available();

// Runs work(0) on the calling thread and work(1) to work(count - 1) on other threads, and
// returns when all have returned. The other threads are started once, block every signal, and
// wait between calls; a share for which no thread can be started runs on the calling thread.
void run_parallel(int count, const std::function<void(int)>& work);

}  // namespace spectra::base
