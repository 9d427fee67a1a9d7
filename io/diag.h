// Diagnostic state kept for the fatal run-time diagnostic: current slot, last layout, direction.
#pragma once

namespace spectra::io {

enum class direction : unsigned char { reading, writing };

struct diag_state {
  int unit = 5;
  const char* layout = nullptr;  // last layout text; nullptr when none is set
  direction dir = direction::reading;
};

// Returns the process-wide diagnostic state.
diag_state& diag();

// Notes the start of a read or write on `unit` with layout text `layout`.
inline void note_start(int unit, const char* layout, direction dir) {
  diag_state& d = diag();
  d.unit = unit;
  d.layout = layout;
  d.dir = dir;
}

// Notes the end of a fixed-width read or write: its layout text no longer applies.
inline void note_fixed_end() { diag().layout = nullptr; }

// Notes an open of `unit`; layout and direction stay as they were.
inline void note_open(int unit) { diag().unit = unit; }

inline constexpr const char* list_layout = "list io";

}  // namespace spectra::io
