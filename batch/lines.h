// The lines of spectra-batch's CSV: the columns of a run, its header, and the lines of each record
// and pair composed straight into one growing buffer.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/units.h"
#include "batch/options.h"
#include "engine/engine.h"
#include "engine/rotd.h"

namespace spectra::batch {

// The fields of the spectra, then those of RotD, of one table cell or one pair cell.
struct column_set {
  std::vector<spectrum> spectra;
  std::vector<std::string> names;         // of the spectra, with their units
  std::vector<std::string> rotd;          // rotdNN..., rotd00_angle, rotd100_angle, with units
  std::vector<std::string> period_texts;  // ",T" of each period, printed once for all lines
  std::size_t longest_period_text = 0;
};

// Returns the columns of the run of `o`, their units in `out`'s system (none where it is unknown).
column_set columns_of(const options& o, bool single, std::optional<base::unit> out);

// Returns the header line of the columns `c`.
std::string header(const options& o, const column_set& c, bool single);

// Bytes that grow without being cleared first, written through a cursor: each line makes room for
// its longest form, so that its numbers go in unchecked.
class line_buffer {
 public:
  // Returns where the next bytes go, with room for `n` of them.
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(size_ + n);
    return data_.get() + size_;
  }
  // Ends the bytes at `end`, which room returned or passed.
  void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  void append(std::string_view text);
  std::string_view text() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }

 private:
  void grow(std::size_t need);

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Appends the lines of record r of `t`, named `name`, its values multiplied by `scale`; in the
// wide layout each row ends with `extra` (more fields, each after a comma).
void append_record(line_buffer& out, const options& o, const column_set& c, const engine::table& t,
                   int r, const std::string& name, const base::factors& scale, bool single,
                   std::string_view extra = {});

// Appends the lines of pair p of `t`, named `name`, its accelerations multiplied by `scale`; in
// the wide layout the row of damping d ends with extra[d] where `extra` has it.
void append_pair(line_buffer& out, const options& o, const column_set& c,
                 const engine::rotd_table& t, int p, const std::string& name,
                 const base::factors& scale, bool single,
                 const std::vector<std::string>* extra = nullptr);

}  // namespace spectra::batch
