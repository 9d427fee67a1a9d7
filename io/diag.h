// Diagnostic state kept for the fatal run-time diagnostic: current slot, last layout, direction.
#pragma once

namespace spectra::io {

enum class direction : unsigned char { reading, writing };

struct diag_state {
  int slot = 5;
  const char* layout = nullptr;  // last layout text; nullptr when none is set
  direction dir = direction::reading;
};

// Returns the process-wide diagnostic state.
diag_state& diag();

// Notes the start of a read or write on slot `number` with layout text `layout`.
inline void note_start(int number, const char* layout, direction dir) {
  diag_state& d = diag();
  d.slot = number;
  d.layout = layout;
  d.dir = dir;
}

// Notes the end of a fixed-width read or write: its layout text no longer applies.
inline void note_fixed_end() { diag().layout = nullptr; }

// Notes an open of slot `number`; layout and direction stay as they were.
inline void note_open(int number) { diag().slot = number; }

inline constexpr const char* list_layout = "list io";

}  // namespace spectra::io
