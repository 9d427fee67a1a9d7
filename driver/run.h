// The run sequence: start-up, the console dialogue, the table read, the sweep and the output.
#pragma once

namespace spectra::driver {

// Performs the whole run and returns the exit status of a normal end.
int run();

}  // namespace spectra::driver
