// The spectra a plot draws: curves of one record at one damping, read from either CSV.
#pragma once

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "records/record.h"

namespace spectra::plot {

enum class quantity { sa, sv, sd, psa, psv };
inline constexpr int quantities = 5;
inline constexpr std::array<const char*, quantities> quantity_names = {"sa", "sv", "sd", "psa",
                                                                       "psv"};

// An input failure: the file, its line (0: the file as a whole) and what is wrong.
using input_error = records::read_error;

// Formats `e` as PATH:LINE: what (PATH: what for the file as a whole).
std::string error_text(const input_error& e);

// One record at one damping; a missing field (******** or nan) is a NaN value.
struct curve {
  std::string record;
  double damping = std::numeric_limits<double>::quiet_NaN();  // NaN: not recorded
  std::vector<double> period;
  std::array<std::vector<double>, quantities> value;  // empty where the input lacks it
};

// A design or target spectrum: increasing positive periods and their values.
struct target_spectrum {
  std::string name;
  std::vector<double> period;
  std::vector<double> value;
};

}  // namespace spectra::plot
