// The convex hull of a response trajectory and its mirror image.
#include "engine/hull.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <initializer_list>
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

// Sets best[d], at[d] and ahead[d] to the largest |u_d·v| over the n vertices, the first vertex
// reaching it and whether u_d·v >= 0 there, for the K directions (k of them when K is 0); all
// directions in one walk, without branches, and with K fixed, in registers.
template <std::size_t K>
void reach_furthest(const point* vertex, std::size_t n, const double* ux, const double* uy,
                    double* best, std::size_t* at, bool* ahead, std::size_t k = K) {
  constexpr std::size_t most = 16;
  const std::size_t count = K > 0 ? K : k;
  double b[most], x[most], y[most];
  std::size_t i_at[most];
  bool up[most];
  for (std::size_t d = 0; d < count; ++d) {
    b[d] = best[d];
    x[d] = ux[d];
    y[d] = uy[d];
    i_at[d] = at[d];
    up[d] = ahead[d];
  }
  for (std::size_t i = 0; i < n; ++i) {
    const point v = vertex[i];
#pragma GCC unroll 16
    for (std::size_t d = 0; d < count; ++d) {
      const double r = x[d] * v.x + y[d] * v.y;
      const double reach = std::fabs(r);
      const bool further = reach > b[d];
      b[d] = further ? reach : b[d];
      i_at[d] = further ? i : i_at[d];
      up[d] = further ? r >= 0 : up[d];
    }
  }
  for (std::size_t d = 0; d < count; ++d) {
    best[d] = b[d];
    at[d] = i_at[d];
    ahead[d] = up[d];
  }
}

}  // namespace

inner_polygon::inner_polygon(const double* x, const double* y, std::size_t n, std::size_t stride,
                             int k, std::size_t sample) {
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
  build(vertex);
}

void inner_polygon::restart(std::span<const point> points) {
  all_.clear();
  for (const point& p : points) {
    all_.push_back(p);
    all_.push_back({-p.x, -p.y});
  }
  loose_.clear();
  // A NaN would make the sort's order inconsistent; such a polygon holds nothing.
  for (const point& p : all_) {
    if (p.x != p.x || p.y != p.y) {
      chain_.clear();
      build(chain_);
      return;
    }
  }
  monotone_chain(all_, chain_);
  build(chain_);
}

// The rounding of n·p − c, and of n itself, stays below 16ε (|n|₁·2|p|∞ + |c|): the margin a
// point must clear, its first part scaled by the point's own size.
inner_polygon::edge inner_polygon::edge_from(int a) const {
  const point& p = at(a).p;
  const point& q = at(at(a).next).p;
  const double nx = -(q.y - p.y), ny = q.x - p.x;
  const double c = nx * p.x + ny * p.y;
  return {nx, ny, c, 32.0 * eps * (std::fabs(nx) + std::fabs(ny)), 16.0 * eps * std::fabs(c)};
}

// Makes the ring of `vertices`, a centrally symmetric polygon counter-clockwise, vertex i + n/2
// the mirror of vertex i.
void inner_polygon::build(const std::vector<point>& vertices) {
  const auto n = static_cast<int>(vertices.size());
  ring_.clear();
  free_.clear();
  for (int i = 0; i < n; ++i) {
    ring_.push_back({vertices[static_cast<std::size_t>(i)],
                     (i + 1) % n,
                     (i + n - 1) % n,
                     n % 2 == 0 ? (i + n / 2) % n : -1,
                     {}});
  }
  count_ = n;
  w_ = n > 0 ? 0 : -1;
  double inner = std::numeric_limits<double>::infinity();
  for (int i = 0; i < n; ++i) {
    const edge e = at(i).e = edge_from(i);
    // The polygon holds the origin (it is centrally symmetric); its distance to this edge.
    inner = std::min(inner, (-e.c - e.fixed) / std::sqrt(e.nx * e.nx + e.ny * e.ny));
  }
  // Too thin a polygon (or one made of a NaN) holds nothing: every point is kept.
  thin_ = n < 3 || !(inner > 0);
  // Within this radius a point clears every edge with its margin too (the margin's part that
  // grows with the point is at most 64ε of its distance). A polygon that grows keeps it.
  inner2_ = thin_ ? -1.0 : inner * inner * (1.0 - 256.0 * eps);
}

// Returns the vertex v such that `p` lies between the rays to v and the next vertex, walked to
// from vertex `from`; the polygon is not thin.
int inner_polygon::locate(const point& p, int from) {
  int v = from;
  for (int steps = 0; steps < count_; ++steps) {
    if (ray_cross(v, p) < 0) {
      v = at(v).prev;
    } else if (ray_cross(at(v).next, p) >= 0) {
      v = at(v).next;
    } else {
      break;
    }
  }
  return v;
}

bool inner_polygon::keeps(const point& p, double r2) {
  if (r2 < inner2_) return false;
  if (thin_) return true;
  // A response moves little from one sample to the next: the walk starts at the last point's.
  w_ = locate(p, w_);
  // The wedge's edge decides; its neighbours too, in case rounding put the point in the wrong
  // wedge, so that a point is dropped only when it is surely inside.
  const double size = std::max(std::fabs(p.x), std::fabs(p.y));
  return !inside_edge(w_, p, size) || !inside_edge(at(w_).next, p, size) ||
         !inside_edge(at(w_).prev, p, size);
}

bool inner_polygon::grow(const point& p, double r2) {
  if (!keeps(p, r2)) return false;
  if (thin_) {
    loose_.push_back(p);
    if (loose_.size() >= 64 + static_cast<std::size_t>(count_)) take_loose();
    return true;
  }
  // The mirror's wedge lies across the polygon from p's, which was symmetric before p came.
  const int across = at(w_).mirror;
  const int v = insert_at(p, w_);  // keeps located p
  if (v < 0) return true;
  const int u = insert({-p.x, -p.y}, across >= 0 ? across : v);
  at(v).mirror = u;
  if (u >= 0) at(u).mirror = v;
  w_ = v;
  return true;
}

void inner_polygon::drop(int v) {
  node& n = at(v);
  at(n.prev).next = n.next;
  at(n.next).prev = n.prev;
  if (n.mirror >= 0) at(n.mirror).mirror = -1;
  free_.push_back(v);
  --count_;
}

// Makes `p` a vertex where it lies outside the edge of its wedge or of a neighbour's (rounding
// may put it in the wrong wedge), dropping the vertices it hides; returns its vertex, or -1 for a
// point inside them all, or on one, which is no vertex; w is the vertex locate() finds for p.
int inner_polygon::insert_at(const point& p, int w) {
  int a = -1;
  for (const int e : {w, at(w).prev, at(w).next}) {
    if (cross(at(e).p, at(at(e).next).p, p) < 0) {
      a = e;
      break;
    }
  }
  if (a < 0) return -1;
  // p replaces the vertices after a and before b with which it makes no left turn.
  int b = at(a).next;
  while (count_ > 3 && cross(p, at(b).p, at(at(b).next).p) <= 0) {
    const int next = at(b).next;
    drop(b);
    b = next;
  }
  while (count_ > 3 && cross(at(at(a).prev).p, at(a).p, p) <= 0) {
    const int prev = at(a).prev;
    drop(a);
    a = prev;
  }
  int v;
  if (free_.empty()) {
    v = static_cast<int>(ring_.size());
    ring_.push_back({});
  } else {
    v = free_.back();
    free_.pop_back();
  }
  at(v) = {p, b, a, -1, {}};
  at(a).next = v;
  at(b).prev = v;
  at(a).e = edge_from(a);
  at(v).e = edge_from(v);
  ++count_;
  return v;
}

// Writes the vertices of the ring, counter-clockwise.
void inner_polygon::vertices(std::vector<point>& out) const {
  out.clear();
  if (w_ < 0) return;
  int v = w_;
  for (int i = 0; i < count_; ++i, v = at(v).next) out.push_back(at(v).p);
}

// Takes the hull of the vertices and the points gathered as the polygon.
void inner_polygon::take_loose() {
  std::vector<point> all, h;
  vertices(h);
  for (const std::vector<point>* from : {&h, &loose_}) {
    for (const point& p : *from) {
      all.push_back(p);
      all.push_back({-p.x, -p.y});
    }
  }
  loose_.clear();
  monotone_chain(all, h);
  build(h);
}

void inner_polygon::hull(std::vector<point>& work, std::vector<point>& out) const {
  vertices(work);
  if (!thin_ && loose_.empty()) {
    // The ring is in angular order about the origin inside it: one scan from its lowest leftmost
    // vertex, which is on the hull, drops what rounding left concave or collinear (Graham).
    std::size_t first = 0;
    for (std::size_t i = 1; i < work.size(); ++i) {
      if (work[i].x < work[first].x || (work[i].x == work[first].x && work[i].y < work[first].y)) {
        first = i;
      }
    }
    out.clear();
    for (std::size_t i = 0; i <= work.size(); ++i) {
      const point& p = work[(first + i) % work.size()];
      while (out.size() >= 2 && cross(out[out.size() - 2], out.back(), p) <= 0) out.pop_back();
      out.push_back(p);
    }
    out.pop_back();  // the first vertex, met again
    return;
  }
  const std::size_t n = work.size();
  for (std::size_t i = 0; i < n; ++i) work.push_back({-work[i].x, -work[i].y});
  for (const point& p : loose_) {
    work.push_back(p);
    work.push_back({-p.x, -p.y});
  }
  std::vector<point> pts(work);
  monotone_chain(pts, out);
}

void inner_polygon::inner_sides(std::span<side_pair> sides) const {
  const double none = -std::numeric_limits<double>::infinity();
  for (side_pair& s : sides) s = {0.0, 0.0, none};
  if (thin_) return;
  // One walk round the ring, then contiguous loops.
  thread_local std::vector<point> ring, corner;
  vertices(ring);
  // The frame: the polygon's inertia M = L Lᵀ; direction φ of the frame is L⁻ᵀ(cos φ, sin φ).
  double ixx = 0, ixy = 0, iyy = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const point& p = ring[i];
    const point& q = ring[i + 1 < ring.size() ? i + 1 : 0];
    const double area = p.x * q.y - q.x * p.y;
    ixx += area * (p.x * p.x + p.x * q.x + q.x * q.x);
    ixy += area * (2.0 * p.x * p.y + p.x * q.y + q.x * p.y + 2.0 * q.x * q.y);
    iyy += area * (p.y * p.y + p.y * q.y + q.y * q.y);
  }
  const double l11 = std::sqrt(ixx), l21 = 0.5 * ixy / l11;
  const double l22 = std::sqrt(iyy - l21 * l21);
  const bool framed = l11 > 0 && l22 > 0 && std::isfinite(l21);
  const std::size_t k = sides.size();
  // Direction d: (cos, sin) of d·180°/k, rounded however this machine's library rounds; any
  // direction does, the sides' vertices are vertices whichever it finds. Made once per k.
  thread_local std::vector<point> unit;
  if (unit.size() != k) {
    unit.clear();
    for (std::size_t d = 0; d < k; ++d) {
      const double angle = 3.14159265358979323846 * static_cast<double>(d) / static_cast<double>(k);
      unit.push_back({std::cos(angle), std::sin(angle)});
    }
  }
  // Locals, so that the walk below keeps them in registers.
  constexpr std::size_t most = 16;
  assert(k <= most);
  double ux[most], uy[most], best[most];
  std::size_t at[most];
  bool ahead[most];
  for (std::size_t d = 0; d < k; ++d) {
    ux[d] = unit[d].x;
    uy[d] = unit[d].y;
    if (framed) {
      uy[d] = uy[d] / l22;
      ux[d] = (ux[d] - l21 * uy[d]) / l11;
    }
    best[d] = -1.0;
    at[d] = 0;
    ahead[d] = false;
  }
  const std::size_t n = ring.size();
  const point* const vertex = ring.data();
  if (k == 4) {
    reach_furthest<4>(vertex, n, ux, uy, best, at, ahead);
  } else {
    reach_furthest<0>(vertex, n, ux, uy, best, at, ahead, k);
  }
  corner.clear();
  for (std::size_t d = 0; d < k; ++d) {
    const point& v = vertex[at[d]];
    point far{};
    if (best[d] >= 0) far = ahead[d] ? v : point{-v.x, -v.y};
    corner.push_back(far);
  }
  double size = 0;
  for (const point& c : corner) size = std::max({size, std::fabs(c.x), std::fabs(c.y)});
  for (std::size_t d = 0; d < k; ++d) {
    const point& a = corner[d];
    const point b = d + 1 < k ? corner[d + 1] : point{-corner[0].x, -corner[0].y};
    if (a.x == b.x && a.y == b.y) {
      sides[d] = {0.0, 0.0, std::numeric_limits<double>::infinity()};  // no side
      continue;
    }
    const double nx = -(b.y - a.y), ny = b.x - a.x;
    const double c = nx * a.x + ny * a.y;
    // Inside: n·p > c, and its mirror −n·p > c; the margin of `keeps` for points as large as the
    // largest vertex, then a millionth of a millionth more for the rounding of all this.
    const double margin =
        32.0 * eps * (std::fabs(nx) + std::fabs(ny)) * size + 16.0 * eps * std::fabs(c);
    const double h = (-c - margin) * (1.0 - 1e-12);
    sides[d] = {nx, ny, h > 0 ? h : none};
  }
}

namespace {

// The first polygon: 32 directions from every 64th sample, so that few points need growing it.
constexpr int polygon_directions = 32;
constexpr std::size_t polygon_sample = 64;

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
  for (std::size_t i = 0; i < n; ++i) {
    const point p{x[i * stride], y[i * stride]};
    const double r2 = p.x * p.x + p.y * p.y;
    if (r2 != r2) return false;
    polygon.grow(p, r2);
  }
  polygon.hull(work, hull);
  return true;
}

double support(std::span<const point> hull, double c, double s) {
  double best = 0.0;
  for (const point& v : hull) best = std::max(best, v.x * c + v.y * s);
  return best;
}

// The angles are the inner loop, so that it runs over vectors of them; compiled for AVX-512 and
// AVX2 too, with the same operations unfused, so the same bits on every path.
__attribute__((target_clones("avx512f", "avx2", "default"))) void support(
    std::span<const point> hull, const double* c, const double* s, int count, double* peak) {
  for (int a = 0; a < count; ++a) peak[a] = 0.0;
  // A hull whose second half mirrors its first exactly needs only the first: −d is exact.
  const std::size_t half = hull.size() / 2;
  bool mirrored = hull.size() % 2 == 0;
  for (std::size_t i = 0; mirrored && i < half; ++i) {
    mirrored = hull[i + half].x == -hull[i].x && hull[i + half].y == -hull[i].y;
  }
  if (mirrored) {
    for (const point& v : hull.first(half)) {
      for (int a = 0; a < count; ++a) {
        const double d = std::fabs(v.x * c[a] + v.y * s[a]);
        peak[a] = d > peak[a] ? d : peak[a];
      }
    }
    return;
  }
  for (const point& v : hull) {
    for (int a = 0; a < count; ++a) {
      const double d = v.x * c[a] + v.y * s[a];
      peak[a] = d > peak[a] ? d : peak[a];
    }
  }
}

}  // namespace spectra::engine::detail
