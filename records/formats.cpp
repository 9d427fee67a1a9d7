// The table of record formats.
#include "records/formats.h"

#include <iterator>

#include "records/at2.h"
#include "records/bbp.h"
#include "records/columns.h"
#include "records/cosmos.h"
#include "records/csmip.h"
#include "records/detect.h"
#include "records/esm.h"
#include "records/file.h"
#include "records/geonet.h"
#include "records/knet.h"
#include "records/smc.h"
#include "records/table.h"

namespace spectra::records {

namespace {

// The head of a file that detection and the header's unit are read from: the headers of every
// format fit many times over.
constexpr std::size_t head_bytes = 16384;

// Detection tries the rows in order: columns, which takes almost any text of numbers, stays last.
constexpr format_entry table[] = {
    {.name = "at2",
     .description = "PEER NGA .AT2 files",
     .label = "AT2",
     .test = is_at2,
     .read = [](std::string_view bytes, const std::string& path,
                const read_options& o) { return read_at2(bytes, path, o.unstated, o.p); },
     .own_dt = "its header's DT of",
     .head_unit = at2_head_unit},
    {.name = "table",
     .description = "accelerogram tables (a time column and 21 records)",
     .label = "a table",
     .test = is_table,
     .read = [](std::string_view bytes, const std::string& path,
                const read_options& o) { return read_table_records(bytes, path, o.p, o.threads); },
     .own_dt = "its time column's step of"},
    {.name = "knet",
     .description = "K-NET and KiK-net ASCII files (.EW, .NS, .UD, .EW1, ...)",
     .label = "K-NET",
     .test = is_knet,
     .read = [](std::string_view bytes, const std::string& path,
                const read_options& o) { return read_knet(bytes, path, o.p); },
     .own_dt = "its header's sampling interval of",
     .head_unit = [](std::string_view) -> std::optional<base::unit> { return base::unit::gal; }},
    {.name = "esm",
     .description = "ESM and ITACA ASCII files",
     .label = "ESM",
     .test = is_esm,
     .read = [](std::string_view bytes, const std::string& path,
                const read_options& o) { return read_esm(bytes, path, o.p); },
     .own_dt = "its header's SAMPLING_INTERVAL_S of",
     .head_unit = esm_head_unit},
    {.name = "smc",
     .description = "USGS NSMP SMC files",
     .label = "SMC",
     .test = is_smc,
     .read = [](std::string_view bytes, const std::string& path,
                const read_options& o) { return read_smc(bytes, path, o.p); },
     .own_dt = "its header's sampling interval of",
     .head_unit = [](std::string_view) -> std::optional<base::unit> { return base::unit::cm_s2; }},
    {.name = "bbp",
     .description = "SCEC Broadband Platform .bbp files",
     .label = "BBP",
     .test = is_bbp,
     .read = [](std::string_view bytes, const std::string& path,
                const read_options& o) { return read_bbp(bytes, path, o.unstated, o.p); },
     .own_dt = "its time column's step of",
     .head_unit = bbp_head_unit,
     .components = true},
    {.name = "cosmos",
     .description = "COSMOS V1 and V2 files (.V1, .V2, .v2c)",
     .label = "COSMOS",
     .test = is_cosmos,
     .read = [](std::string_view bytes, const std::string& path,
                const read_options& o) { return read_cosmos(bytes, path, o.p); },
     .own_dt = "its Real(62) interval of",
     .head_unit = cosmos_head_unit,
     .components = true},
    {.name = "csmip",
     .description = "CSMIP processed V2 files",
     .label = "CSMIP V2",
     .test = is_csmip,
     .read = [](std::string_view bytes, const std::string& path,
                const read_options& o) { return read_csmip(bytes, path, o.p); },
     .own_dt = "its data line's interval of",
     .head_unit = csmip_head_unit,
     .components = true},
    {.name = "geonet",
     .description = "GeoNet V1A and V2A files",
     .label = "GeoNet",
     .test = is_geonet,
     .read = [](std::string_view bytes, const std::string& path,
                const read_options& o) { return read_geonet(bytes, path, o.p); },
     .own_dt = "its real 26 interval of",
     .head_unit = geonet_head_unit,
     .components = true},
    {.name = "columns",
     .description = "one- or two-column text",
     .label = "columns",
     .test = is_columns,
     .read = [](std::string_view bytes, const std::string& path,
                const read_options& o) { return read_columns(bytes, path, o.dt, o.p); }},
};

}  // namespace

// The rows come in detection order, with columns last.
std::span<const format_entry> formats() { return table; }

// The name must match exactly, as "esm" does; an unknown one gives nullptr. The pointer is into
// the static table, so it stays valid for the whole run.
const format_entry* find_format(std::string_view name) {
  for (const format_entry& f : table) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// One string_view member of each row is joined, with `last` before the final row. For example,
// &format_entry::label with ", " and " or " gives "AT2, a table, K-NET, ..., GeoNet or columns".
std::string format_list(std::string_view format_entry::*field, std::string_view separator,
                        std::string_view last) {
  std::string text;
  for (std::size_t i = 0; i < std::size(table); ++i) {
    if (i > 0) text += i + 1 == std::size(table) ? last : separator;
    text += table[i].*field;
  }
  return text;
}

unit_in_head read_unit_in_head(const std::string& path, const format_entry* f) {
  unit_in_head head;
  // A named format with no head_unit, such as table or columns, needs no read: it is marked read,
  // and its header states no unit.
  if (f != nullptr && f->head_unit == nullptr) {
    head.read = true;
    head.format = f;
    return head;
  }
  const file_bytes bytes = read_head(path, head_bytes);
  // When the head cannot be read, the result goes back with no field set here.
  if (bytes.error) return head;
  // Without a named format, detection runs on the head alone, so it judges at most the first 16384
  // bytes.
  if (f == nullptr) f = detect(bytes.bytes);
  head.read = f != nullptr;
  head.format = f;
  if (f == nullptr || f->head_unit == nullptr) return head;
  // `states` means the format's header can name a unit; `unit` may still be empty when head_unit
  // does not know the one given, while K-NET and SMC always give gal and cm/s².
  head.states = true;
  head.unit = f->head_unit(bytes.bytes);
  return head;
}

}  // namespace spectra::records
