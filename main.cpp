// Entry point: the whole run lives in the driver; arguments are ignored.
#include "driver/run.h"

int main() { return spectra::driver::run(); }
