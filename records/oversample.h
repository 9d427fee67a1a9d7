// Band-limited interpolation of records, so that short periods see the peaks between samples.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace spectra::records {

// Most samples an oversampled record may have: its spectrum is held in complex doubles.
inline constexpr std::size_t max_oversampled = std::size_t{1} << 24;

// Returns the samples of `acc` interpolated `factor` times as finely (factor 2, 4, 8 or 16), the
// original ones kept at every factor-th place: (n − 1) · factor + 1 samples. The record is padded
// with zeros to a power of two, its discrete Fourier transform padded with zeros above the
// Nyquist frequency (whose term is split between the two halves) and transformed back, as
// strong-motion processing does. Twiddle factors come from quad precision rounded once, and the
// arithmetic is the same on every machine. Returns an empty vector when the result would exceed
// max_oversampled samples.
std::vector<double> oversample(std::span<const double> acc, int factor);

}  // namespace spectra::records
