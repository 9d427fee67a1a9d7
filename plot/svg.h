// The SVG picture of spectra: panels on log period axes, record lines, statistic, band, target.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plot/data.h"
#include "plot/stats.h"

namespace spectra::plot {

// What to draw and how.
struct figure {
  int width = 1200, height = 800;
  std::vector<std::string> panels{"sa"};  // spectrum names as spectrum_name gives them
  bool log_y = false;
  statistic stat = statistic::mean;
  band_kind band = band_kind::p16_84;
  std::string title;
  unit_set unit;                                   // as the axes show them; empty: not shown
  std::optional<target_spectrum> target;           // in the spectra's acceleration unit
  std::string target_label;                        // empty: "target: " and the file's name
  std::optional<std::pair<double, double>> check;  // TMIN, TMAX in s
  // Where the statistic falls below 0.9 x target (runs of periods, first to last), as a caller
  // that checked its own statistic found it; unset: the picture checks the statistic it draws.
  std::optional<std::vector<std::pair<double, double>>> shortfall;
  bool label_records = false;  // a colour and a legend entry per record
};

// Records per damping above which their lines are left out.
inline constexpr std::size_t max_record_lines = 200;
// Records that --label-records can tell apart by colour.
inline constexpr std::size_t max_labelled_records = 12;

// The picture and what the front end should tell.
struct drawing {
  std::string svg;
  long left_out = 0;               // points neither drawn nor drawable
  std::vector<std::string> notes;  // one line each for standard error
  bool check_failed = false;  // the statistic fell below 0.9 x target, or nothing could be checked
};

// Draws `curves` as `f` says.
drawing draw(const figure& f, const std::vector<curve>& curves);

// A point in pixels.
struct point {
  double x, y;
};

// Keeps one point per pixel column (the peak: spectra are read for their peaks), then drops
// points that move the line by less than a quarter pixel; the ends stay.
std::vector<point> thin(const std::vector<point>& line);

}  // namespace spectra::plot
