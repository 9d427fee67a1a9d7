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

// An inner polygon of the hull of a trajectory and its mirror image: the extreme points of the
// symmetric set in `k` directions 180°/k apart among every `sample`-th point. Its vertices are
// points of the set, so it lies inside the hull whichever points are sampled, and a point
// strictly inside it is no vertex of the hull.
class inner_polygon {
 public:
  inner_polygon(const double* x, const double* y, std::size_t n, std::size_t stride, int k,
                std::size_t sample) {
    if (n == 0) return;
    std::vector<point> unit(static_cast<std::size_t>(k));
    for (int d = 0; d < k; ++d) {
      const double angle = 3.14159265358979323846 * d / k;
      unit[static_cast<std::size_t>(d)] = {std::cos(angle), std::sin(angle)};
    }
    std::vector<double> top(unit.size()), bottom(unit.size());
    std::vector<std::size_t> at_top(unit.size()), at_bottom(unit.size());
    for (std::size_t d = 0; d < unit.size(); ++d) {
      top[d] = bottom[d] = unit[d].x * x[0] + unit[d].y * y[0];
    }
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
    // The vertices counter-clockwise: direction d's extreme of the symmetric set is the point at
    // its top, or the mirror of the point at its bottom, whichever reaches further; a point
    // extreme in neighbouring directions stands once.
    for (std::size_t e = 0; e < 2 * unit.size(); ++e) {
      const std::size_t d = e % unit.size();
      const bool up = top[d] >= -bottom[d];
      const std::size_t i = up ? at_top[d] : at_bottom[d];
      point v = up ? point{x[i * stride], y[i * stride]} : point{-x[i * stride], -y[i * stride]};
      if (e >= unit.size()) v = {-v.x, -v.y};
      if (vertex_.empty() || v.x != vertex_.back().x || v.y != vertex_.back().y) {
        vertex_.push_back(v);
      }
    }
    while (vertex_.size() > 1 && vertex_.front().x == vertex_.back().x &&
           vertex_.front().y == vertex_.back().y) {
      vertex_.pop_back();
    }
    // Edge e runs from vertex e to vertex e + 1: its left normal n and offset c (inside:
    // n·p > c). The rounding of n·p − c, and of n itself, stays below 16ε (|n|₁·2|p|∞ + |c|):
    // the margin a point must clear, its first part scaled by the point's own size.
    double inner = std::numeric_limits<double>::infinity();
    for (std::size_t e = 0; e < vertex_.size(); ++e) {
      const point& a = vertex_[e];
      const point& b = vertex_[(e + 1) % vertex_.size()];
      const double nx = -(b.y - a.y), ny = b.x - a.x;
      const double c = nx * a.x + ny * a.y;
      const double per_size = 32.0 * eps * (std::fabs(nx) + std::fabs(ny));
      const double fixed = 16.0 * eps * std::fabs(c);
      edges_.push_back({nx, ny, c, per_size, fixed});
      // The polygon holds the origin (it is centrally symmetric); its distance to this edge.
      inner = std::min(inner, (-c - fixed) / std::hypot(nx, ny));
    }
    // Too thin a polygon (or one made of a NaN) holds nothing: every point is kept.
    thin_ = edges_.size() < 3 || !(inner > 0);
    // Within this radius a point clears every edge with its margin too (the margin's part that
    // grows with the point is at most 64ε of its distance).
    inner2_ = thin_ ? -1.0 : inner * inner * (1.0 - 256.0 * eps);
  }

  // Returns the squared radius within which every point is surely inside (negative for none).
  double inner_radius2() const { return inner2_; }

  // Says whether `p`, at squared distance r2 from the origin, may be a vertex of the hull: it is
  // not surely inside. A point on an edge, or next to one within the margin, is kept.
  bool keeps(const point& p, double r2) {
    if (r2 < inner2_) return false;
    if (thin_) return true;
    const std::size_t m = edges_.size();
    // Which wedge (between the rays to vertex w and w + 1) holds the point: walked to from the
    // last point's, as a response moves little from one sample to the next.
    std::size_t steps = 0;
    for (; steps < m; ++steps) {
      if (ray_cross(w_, p) < 0) {
        w_ = (w_ + m - 1) % m;
      } else if (ray_cross((w_ + 1) % m, p) >= 0) {
        w_ = (w_ + 1) % m;
      } else {
        break;
      }
    }
    // The wedge's edge decides; its neighbours too, in case rounding put the point in the wrong
    // wedge, so that a point is dropped only when it is surely inside.
    const double size = std::max(std::fabs(p.x), std::fabs(p.y));
    return steps == m || !inside_edge(w_, p, size) || !inside_edge((w_ + 1) % m, p, size) ||
           !inside_edge((w_ + m - 1) % m, p, size);
  }

 private:
  struct edge {
    double nx, ny, c, per_size, fixed;
  };
  double ray_cross(std::size_t v, const point& p) const {
    return vertex_[v].x * p.y - vertex_[v].y * p.x;
  }
  bool inside_edge(std::size_t e, const point& p, double size) const {
    return edges_[e].nx * p.x + edges_[e].ny * p.y - edges_[e].c >
           edges_[e].per_size * size + edges_[e].fixed;
  }

  std::vector<point> vertex_;
  std::vector<edge> edges_;
  double inner2_ = -1.0;
  bool thin_ = true;
  std::size_t w_ = 0;
};

// The inner polygon's size: 32 directions, from every 64th sample, measured the cheapest overall
// on response histories (fewer directions leave many more points for the sort).
constexpr int polygon_directions = 32;
constexpr std::size_t polygon_sample = 64;

// Builds the hull of the kept points and their mirrors into `hull`.
void hull_of(const std::vector<point>& kept, std::vector<point>& work, std::vector<point>& hull) {
  work.clear();
  for (const point& p : kept) {
    work.push_back(p);
    work.push_back({-p.x, -p.y});
  }
  monotone_chain(work, hull);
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
  inner_polygon polygon(x, y, n, stride, polygon_directions, polygon_sample);
  // Kept per thread from call to call: fresh pages cost more than the filtering.
  thread_local std::vector<point> kept;
  kept.clear();
  for (std::size_t i = 0; i < n; ++i) {
    const point p{x[i * stride], y[i * stride]};
    const double r2 = p.x * p.x + p.y * p.y;
    if (r2 != r2) return false;
    if (polygon.keeps(p, r2)) kept.push_back(p);
  }
  hull_of(kept, work, hull);
  return true;
}

void symmetric_hulls(const double* x, const double* y, std::size_t n, std::size_t lanes,
                     std::vector<point>& work, std::vector<std::vector<point>>& hulls,
                     std::vector<char>& finite) {
  hulls.resize(lanes);
  finite.assign(lanes, 1);
  for (auto& h : hulls) h.clear();
  if (n == 0) return;
  std::vector<inner_polygon> polygons;
  for (std::size_t j = 0; j < lanes; ++j) {
    polygons.emplace_back(x + j, y + j, n, lanes, polygon_directions, polygon_sample);
  }
  thread_local std::vector<std::vector<point>> kept;
  kept.resize(lanes);
  for (auto& k : kept) k.clear();
  // One pass over the samples for every lane, each cache line read once. Most points lie
  // within their lane's inner circle: that test runs for eight lanes at once, and only a point
  // outside it (or a NaN, which fails every comparison) takes the polygon's test.
  constexpr std::size_t group = 8;
  double inner2[group];
  for (std::size_t j = 0; j < group; ++j) {
    inner2[j] = j < lanes ? polygons[j].inner_radius2() : std::numeric_limits<double>::infinity();
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double* const px = x + i * lanes;
    const double* const py = y + i * lanes;
    if (lanes == group) {
      double r2[group];
      bool outside = false;
      for (std::size_t j = 0; j < group; ++j) r2[j] = px[j] * px[j] + py[j] * py[j];
      for (std::size_t j = 0; j < group; ++j) outside |= !(r2[j] < inner2[j]);
      if (!outside) continue;
    }
    for (std::size_t j = 0; j < lanes; ++j) {
      const point p{px[j], py[j]};
      const double r2 = p.x * p.x + p.y * p.y;
      if (r2 != r2) finite[j] = 0;
      if (finite[j] && polygons[j].keeps(p, r2)) kept[j].push_back(p);
    }
  }
  for (std::size_t j = 0; j < lanes; ++j) {
    if (finite[j]) hull_of(kept[j], work, hulls[j]);
  }
}

double support(std::span<const point> hull, double c, double s) {
  double best = 0.0;
  for (const point& v : hull) best = std::max(best, v.x * c + v.y * s);
  return best;
}

}  // namespace spectra::engine::detail
