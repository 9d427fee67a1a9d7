// The console answers: a name read into 30 characters by the layout "(A20)", and the damping
// factor read as one free-form value.
#pragma once

#include <optional>
#include <span>

namespace spectra::io {

inline constexpr int name_length = 30;

// Reads up to 20 characters of the next line of standard input into `name`, blank-fills it to
// 30 characters and discards the rest of the line.
void read_name(std::span<char, name_length> name);

// Reads one free-form value from standard input and returns it; a null value or a slash gives 0.
// A value outside 0 <= h < 1 ends the run through the fatal diagnostic.
float read_damping();

// Returns what read_damping would return if standard input held no more than what it has already
// brought in, when that is a damping in 0 <= h < 1; reads nothing and changes nothing. A guess:
// more input, or none, may make the real answer another.
std::optional<float> waiting_damping();

}  // namespace spectra::io
