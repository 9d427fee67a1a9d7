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

// Appends to `out` the points (x[i·stride], y[i·stride]) that may be vertices of the hull of the
// points and their mirrors: those not strictly inside an inner polygon, the hull of the extreme
// points of the symmetric set in `k` directions 180°/k apart among every `sample`-th point. Its
// vertices are points of the set, so it lies inside the hull whichever points are sampled. A point
// on an edge, or next to one within the rounding margin of the test, is kept.
// Returns false, leaving `out` empty, when a coordinate is NaN.
bool filter(const double* x, const double* y, std::size_t n, std::size_t stride, int k,
            std::size_t sample, std::vector<point>& out) {
  out.clear();
  if (n == 0) return true;
  std::vector<point> unit(static_cast<std::size_t>(k));
  for (int d = 0; d < k; ++d) {
    const double angle = 3.14159265358979323846 * d / k;
    unit[static_cast<std::size_t>(d)] = {std::cos(angle), std::sin(angle)};
  }
  std::vector<double> top(unit.size()), bottom(unit.size());
  std::vector<std::size_t> at_top(unit.size()), at_bottom(unit.size());
  for (std::size_t d = 0; d < unit.size(); ++d)
    top[d] = bottom[d] = unit[d].x * x[0] + unit[d].y * y[0];
  for (std::size_t i = 0; i < n; i += sample) {
    const double px = x[i * stride], py = y[i * stride];
    for (std::size_t d = 0; d < unit.size(); ++d) {
      const double v = unit[d].x * px + unit[d].y * py;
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
  // point at its top, or the mirror of the point at its bottom, whichever reaches further; a
  // point extreme in neighbouring directions stands once.
  std::vector<point> vertex;
  for (std::size_t e = 0; e < 2 * unit.size(); ++e) {
    const std::size_t d = e % unit.size();
    const bool up = top[d] >= -bottom[d];
    const std::size_t i = up ? at_top[d] : at_bottom[d];
    point v = up ? point{x[i * stride], y[i * stride]} : point{-x[i * stride], -y[i * stride]};
    if (e >= unit.size()) v = {-v.x, -v.y};
    if (vertex.empty() || v.x != vertex.back().x || v.y != vertex.back().y) vertex.push_back(v);
  }
  while (vertex.size() > 1 && vertex.front().x == vertex.back().x &&
         vertex.front().y == vertex.back().y) {
    vertex.pop_back();
  }
  // Edge e runs from vertex e to vertex e + 1: its left normal n and offset c (inside: n·p > c).
  // The rounding of n·p − c, and of n itself, stays below 16ε (|n|₁·2|p|∞ + |c|): the margin a
  // point must clear, its first part scaled by the point's own size.
  struct edge {
    double nx, ny, c, per_size, fixed;
  };
  std::vector<edge> edges;
  double inner = std::numeric_limits<double>::infinity();
  for (std::size_t e = 0; e < vertex.size(); ++e) {
    const point& a = vertex[e];
    const point& b = vertex[(e + 1) % vertex.size()];
    const double nx = -(b.y - a.y), ny = b.x - a.x;
    const double c = nx * a.x + ny * a.y;
    const double per_size = 32.0 * eps * (std::fabs(nx) + std::fabs(ny));
    const double fixed = 16.0 * eps * std::fabs(c);
    edges.push_back({nx, ny, c, per_size, fixed});
    // The polygon holds the origin (it is centrally symmetric); its distance to this edge.
    inner = std::min(inner, (-c - fixed) / std::hypot(nx, ny));
  }
  const std::size_t m = edges.size();
  if (m < 3 || !(inner > 0)) {
    // Too thin a polygon to hold anything (or one made of a NaN): every point is kept.
    for (std::size_t i = 0; i < n; ++i) {
      const point p{x[i * stride], y[i * stride]};
      if (p.x != p.x || p.y != p.y) return false;
      out.push_back(p);
    }
    return true;
  }
  // Within this radius a point clears every edge with its margin too (the margin's part that
  // grows with the point is at most 64ε of its distance).
  const double inner2 = inner * inner * (1.0 - 256.0 * eps);
  const auto inside_edge = [&](std::size_t e, const point& p, double size) {
    return edges[e].nx * p.x + edges[e].ny * p.y - edges[e].c >
           edges[e].per_size * size + edges[e].fixed;
  };
  // Which wedge (between the rays to vertex w and w + 1) holds a point: walked to from the last
  // point's, as a response moves little from one sample to the next.
  const auto ray_cross = [&](std::size_t v, const point& p) {
    return vertex[v].x * p.y - vertex[v].y * p.x;
  };
  std::size_t w = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const point p{x[i * stride], y[i * stride]};
    const double r2 = p.x * p.x + p.y * p.y;
    // Nearer to the origin than every edge, with room for the rounding: inside.
    if (r2 < inner2) continue;
    if (r2 != r2) return false;
    const double size = std::max(std::fabs(p.x), std::fabs(p.y));
    std::size_t steps = 0;
    for (; steps < m; ++steps) {
      if (ray_cross(w, p) < 0) {
        w = (w + m - 1) % m;
      } else if (ray_cross((w + 1) % m, p) >= 0) {
        w = (w + 1) % m;
      } else {
        break;
      }
    }
    // Inside the wedge's edge decides; its neighbours too, in case rounding put the point in
    // the wrong wedge, so that a point is dropped only when it is surely inside.
    const bool inside = steps < m && inside_edge(w, p, size) && inside_edge((w + 1) % m, p, size) &&
                        inside_edge((w + m - 1) % m, p, size);
    if (!inside) out.push_back(p);
  }
  return true;
}

}  // namespace

std::vector<point> symmetric_hull(std::span<const double> x, std::span<const double> y) {
  std::vector<point> work, hull;
  symmetric_hull(x.data(), y.data(), std::min(x.size(), y.size()), 1, work, hull);
  return hull;
}

bool symmetric_hull(const double* x, const double* y, std::size_t n, std::size_t stride,
                    std::vector<point>& work, std::vector<point>& hull) {
  hull.clear();
  if (n == 0) return true;
  // Kept per thread from call to call: fresh pages cost more than the filtering.
  thread_local std::vector<point> kept;
  if (!filter(x, y, n, stride, 32, 64, kept)) return false;
  work.clear();
  for (const point& p : kept) {
    work.push_back(p);
    work.push_back({-p.x, -p.y});
  }
  monotone_chain(work, hull);
  return true;
}

double support(std::span<const point> hull, double c, double s) {
  double best = 0.0;
  for (const point& v : hull) best = std::max(best, v.x * c + v.y * s);
  return best;
}

}  // namespace spectra::engine::detail
