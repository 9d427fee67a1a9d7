// Entry point of spectra-batch.
#include "batch/program.h"

int main(int argc, char** argv) { return spectra::batch::program(argc, argv); }
