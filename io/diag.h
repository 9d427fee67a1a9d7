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

// Notes the start of a read or write on slot `slot_id` with layout text `layout`.
inline void note_start(int slot_id, const char* layout, direction dir) {
  diag_state& d = diag();
  d.slot = slot_id;
  d.layout = layout;
  d.dir = dir;
}

// Notes the end of a fixed-width read or write: its layout text no longer applies.
inline void note_fixed_end() { diag().layout = nullptr; }

// Notes an open of slot `slot_id`; layout and direction stay as they were.
inline void note_open(int slot_id) { diag().slot = slot_id; }

inline constexpr const char* list_layout = "list io";

}  // namespace spectra::io
