// The peak over time of |x(t) cos θ + y(t) sin θ| for many angles θ, from the convex hull of the
// trajectory and its mirror image instead of every sample at every angle.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace spectra::engine::detail {

struct point {
  double x, y;
};

// Returns the vertices, in counter-clockwise order, of the convex hull of the points (x[i], y[i])
// and their mirror images (−x[i], −y[i]). Points strictly inside the octagon of the extreme points
// in eight directions are dropped first (Akl–Toussaint); a point on an edge, or within the
// rounding bound of the orientation test from one, is kept.
// The same for x[i * stride], y[i * stride], i < n, into `hull`; `work` is scratch space, kept by
// the caller from call to call so that it is allocated once. Returns false, with no hull, when a
// coordinate is NaN.
bool symmetric_hull(const double* x, const double* y, std::size_t n, std::size_t stride,
                    std::vector<point>& work, std::vector<point>& hull);

// Returns the hull as above, with scratch space of its own.
std::vector<point> symmetric_hull(std::span<const double> x, std::span<const double> y);

// The hulls of `lanes` trajectories stored interleaved, x[i * lanes + j] for lane j, in one
// pass over them; finite[j] is 0, with no hull, where lane j holds a NaN.
void symmetric_hulls(const double* x, const double* y, std::size_t n, std::size_t lanes,
                     std::vector<point>& work, std::vector<std::vector<point>>& hulls,
                     std::vector<char>& finite);

// Returns max over the hull's vertices of v.x·c + v.y·s: the peak over time of |x c + y s|,
// with each product and sum rounded as that expression is.
double support(std::span<const point> hull, double c, double s);

}  // namespace spectra::engine::detail
