// spectra-batch as a whole: the options, then the run or the merge.
#pragma once

namespace spectra::batch {

// Runs spectra-batch with the command line `argv`; returns its exit status.
int program(int argc, char** argv);

}  // namespace spectra::batch
