// placeholder
#include "driver/run.h"
int spectra::driver::run() { return 0; }
