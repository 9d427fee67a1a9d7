// The convex hull of a response trajectory and its mirror image.
#include "engine/hull.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace spectra::engine::detail {

namespace {

constexpr double eps = std::numeric_limits<double>::epsilon();

// Twice the signed area of (a, b, p): positive when p lies to the left of a→b.
double cross(const point& a, const point& b, const point& p) {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// Andrew's monotone chain: the hull of `pts` without collinear points, counter-clockwise, into
// `h`.
void monotone_chain(std::vector<point>& pts, std::vector<point>& h) {
  std::sort(pts.begin(), pts.end(),
            [](const point& a, const point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  pts.erase(std::unique(pts.begin(), pts.end(),
                        [](const point& a, const point& b) { return a.x == b.x && a.y == b.y; }),
            pts.end());
  if (pts.size() < 3) {
    h = pts;
    return;
  }
  h.resize(2 * pts.size());
  std::size_t k = 0;
  for (const point& p : pts) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p) <= 0) --k;
    h[k++] = p;
  }
  for (std::size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
    h[k++] = pts[i];
  }
  h.resize(k - 1);
}

// Keeps from `in` the points that may be vertices of the hull of the points and their mirrors:
// those not strictly inside the polygon of the extreme points, among every `stride`-th point, of
// the symmetric set in `k` directions 180°/k apart. Its vertices are points of the set, so it lies
// inside the hull whichever points are sampled; sampling only makes it cheaper to find. A point
// on an edge, or next to one within the rounding margin of the test, is kept.
void filter(const std::vector<point>& in, int k, std::size_t stride, std::vector<point>& out) {
  out.clear();
  if (in.empty()) return;
  std::vector<point> unit(static_cast<std::size_t>(k));
  for (int d = 0; d < k; ++d) {
    const double angle = 3.14159265358979323846 * d / k;
    unit[static_cast<std::size_t>(d)] = {std::cos(angle), std::sin(angle)};
  }
  std::vector<double> top(unit.size()), bottom(unit.size());
  std::vector<std::size_t> at_top(unit.size()), at_bottom(unit.size());
  double reach = 0.0;  // the largest coordinate magnitude, for the rounding margin
  for (std::size_t d = 0; d < unit.size(); ++d) {
    top[d] = bottom[d] = unit[d].x * in[0].x + unit[d].y * in[0].y;
  }
  for (const point& p : in) reach = std::max({reach, std::fabs(p.x), std::fabs(p.y)});
  for (std::size_t i = 0; i < in.size(); i += stride) {
    for (std::size_t d = 0; d < unit.size(); ++d) {
      const double v = unit[d].x * in[i].x + unit[d].y * in[i].y;
      if (v > top[d]) {
        top[d] = v;
        at_top[d] = i;
      }
      if (v < bottom[d]) {
        bottom[d] = v;
        at_bottom[d] = i;
      }
    }
  }
  // The polygon's vertices counter-clockwise: direction d's extreme of the symmetric set is the
  // point at its top, or the mirror of the point at its bottom, whichever reaches further.
  std::vector<point> extreme(2 * unit.size());
  for (std::size_t d = 0; d < unit.size(); ++d) {
    const point hi =
        top[d] >= -bottom[d] ? in[at_top[d]] : point{-in[at_bottom[d]].x, -in[at_bottom[d]].y};
    extreme[d] = hi;
    extreme[d + unit.size()] = {-hi.x, -hi.y};
  }
  out = extreme;
  // Edges as left normals n and offsets c (inside: n·p > c), each with a margin that bounds the
  // rounding of n·p − c and of n itself.
  struct edge {
    double nx, ny, c, margin;
  };
  std::vector<edge> edges;
  for (std::size_t e = 0; e < extreme.size(); ++e) {
    const point& a = extreme[e];
    const point& b = extreme[(e + 1) % extreme.size()];
    if (a.x == b.x && a.y == b.y) continue;  // a point extreme in neighbouring directions
    const double nx = -(b.y - a.y), ny = b.x - a.x;
    const double c = nx * a.x + ny * a.y;
    edges.push_back(
        {nx, ny, c, 16.0 * eps * ((std::fabs(nx) + std::fabs(ny)) * reach * 2.0 + std::fabs(c))});
  }
  if (edges.size() < 3) {
    out.insert(out.end(), in.begin(), in.end());
    return;
  }
  // The polygon holds the origin (it is centrally symmetric): a point nearer to the origin than
  // every edge, with room for the rounding, is inside without testing each edge.
  double inner = std::numeric_limits<double>::infinity();
  for (const edge& e : edges) inner = std::min(inner, (-e.c - e.margin) / std::hypot(e.nx, e.ny));
  const double inner2 = inner > 0 ? inner * inner * (1.0 - 16.0 * eps) : 0.0;
  for (const point& p : in) {
    if (p.x * p.x + p.y * p.y < inner2) continue;
    bool inside = true;
    for (std::size_t e = 0; e < edges.size() && inside; ++e) {
      inside = edges[e].nx * p.x + edges[e].ny * p.y - edges[e].c > edges[e].margin;
    }
    if (!inside) out.push_back(p);
  }
}

}  // namespace

std::vector<point> symmetric_hull(std::span<const double> x, std::span<const double> y) {
  std::vector<point> work, hull;
  symmetric_hull(x.data(), y.data(), std::min(x.size(), y.size()), 1, work, hull);
  return hull;
}

void symmetric_hull(const double* x, const double* y, std::size_t n, std::size_t stride,
                    std::vector<point>& work, std::vector<point>& hull) {
  hull.clear();
  if (n == 0) return;
  work.resize(n);
  for (std::size_t i = 0; i < n; ++i) work[i] = {x[i * stride], y[i * stride]};
  // Kept per thread from call to call: fresh pages cost more than the filtering.
  thread_local std::vector<point> kept;
  filter(work, 16, 4, kept);
  work.clear();
  for (const point& p : kept) {
    work.push_back(p);
    work.push_back({-p.x, -p.y});
  }
  monotone_chain(work, hull);
}

double support(std::span<const point> hull, double c, double s) {
  double best = 0.0;
  for (const point& v : hull) best = std::max(best, v.x * c + v.y * s);
  return best;
}

}  // namespace spectra::engine::detail
