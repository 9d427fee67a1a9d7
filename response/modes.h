// How an oscillator is integrated: its arithmetic and its state before the first sample.
#pragma once

namespace spectra::response {

// Arithmetic of the oscillators.
enum class precision {
  // The program's rule: period and state in single; on the program's grid RESP bit for bit.
  single,
  // Double state, omega = 2 pi / T in double, coefficients from quad precision rounded once.
  double_precision,
};

// State of every oscillator before the first sample.
enum class start {
  legacy,  // relative velocity -a(1) dt, as RESP
  rest,    // zero displacement and velocity
};

}  // namespace spectra::response
