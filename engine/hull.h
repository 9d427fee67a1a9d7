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
// and their mirror images (−x[i], −y[i]): an inner polygon (below) of extreme points, grown by
// every point into the hull.
// The same for x[i * stride], y[i * stride], i < n, into `hull`; `work` is scratch space, kept by
// the caller from call to call so that it is allocated once. Returns false, with no hull, when a
// coordinate is NaN.
bool symmetric_hull(const double* x, const double* y, std::size_t n, std::size_t stride,
                    std::vector<point>& work, std::vector<point>& hull);

// Returns the hull as above, with scratch space of its own.
std::vector<point> symmetric_hull(std::span<const double> x, std::span<const double> y);

// One pair of opposite sides of a centrally symmetric polygon: |nx x + ny y| < h inside.
struct side_pair {
  double nx, ny, h;
};

// An inner polygon of the hull of a trajectory and its mirror image, whose vertices are points of
// that set: a point strictly inside it is no vertex of the hull (Akl–Toussaint). "Strictly"
// allows for rounding: a point on an edge, or within the rounding bound of the edge's test from
// one, is kept.
class inner_polygon {
 public:
  inner_polygon() = default;

  // The polygon of the extreme points of the set in `k` directions 180°/k apart among every
  // `sample`-th point (x[i * stride], y[i * stride]), i < n.
  inner_polygon(const double* x, const double* y, std::size_t n, std::size_t stride, int k,
                std::size_t sample);

  // The hull of `points` and their mirror images: points of the set found by other means.
  explicit inner_polygon(std::span<const point> points) { restart(points); }

  // Becomes the polygon above of `points`, keeping the room it has, so that a polygon reused
  // for many trajectories allocates only while it grows past its largest.
  void restart(std::span<const point> points);

  // Says whether `p`, at squared distance r2 from the origin, may be a vertex of the hull: it is
  // not surely inside.
  bool keeps(const point& p, double r2);

  // Takes `p` and its mirror image into the polygon where `p` may be a vertex of the hull, as
  // `keeps` decides; returns whether it did. The polygon then is the hull of the points taken, so
  // that later points fall inside it more and more often. A thin polygon gathers the points and
  // takes their hull every so often instead.
  bool grow(const point& p, double r2);

  // Builds into `out` the hull of the points taken and their mirror images, counter-clockwise
  // from its lowest leftmost vertex, without collinear vertices; `work` is scratch space.
  void hull(std::vector<point>& work, std::vector<point>& out) const;

  // Sets `sides` to a centrally symmetric polygon of 2 × sides.size() of the vertices, those
  // reaching furthest along directions evenly spread in the frame of the polygon's own shape; its
  // sides are moved in by the margin of `keeps`, so that every point it holds is surely inside.
  // It holds nothing when the polygon is too thin.
  void inner_sides(std::span<side_pair> sides) const;

 private:
  // Edge from vertex a to the next: its left normal n and offset c (inside: n·p > c), and the
  // margin a point p must clear, per_size·|p|∞ + fixed.
  struct edge {
    double nx, ny, c, per_size, fixed;
  };
  // A vertex in the ring, counter-clockwise, with the vertex of its mirror image and its edge
  // to the next, made again whenever the next changes: most points only test edges.
  struct node {
    point p;
    int next, prev, mirror;
    edge e;
  };
  void build(const std::vector<point>& vertices);
  edge edge_from(int a) const;
  int locate(const point& p, int from);
  int insert(const point& p, int from) { return insert_at(p, locate(p, from)); }
  int insert_at(const point& p, int w);
  void drop(int v);
  void take_loose();
  void vertices(std::vector<point>& out) const;
  double ray_cross(int v, const point& p) const {
    return ring_[static_cast<std::size_t>(v)].p.x * p.y -
           ring_[static_cast<std::size_t>(v)].p.y * p.x;
  }
  bool inside_edge(int a, const point& p, double size) const {
    const edge& e = at(a).e;
    return e.nx * p.x + e.ny * p.y - e.c > e.per_size * size + e.fixed;
  }
  const node& at(int v) const { return ring_[static_cast<std::size_t>(v)]; }
  node& at(int v) { return ring_[static_cast<std::size_t>(v)]; }

  std::vector<node> ring_;    // vertices, and dropped ones waiting for reuse
  std::vector<int> free_;     // dropped nodes
  int count_ = 0;             // vertices in the ring
  int w_ = -1;                // a vertex of the ring: where the last point was found
  std::vector<point> loose_;  // points taken while the polygon is thin
  double inner2_ = -1.0;      // squared radius within which every point is surely inside; < 0: none
  bool thin_ = true;
  std::vector<point> all_, chain_;  // room for restart
};

// Returns max over the hull's vertices of v.x·c + v.y·s: the peak over time of |x c + y s|,
// with each product and sum rounded as that expression is.
double support(std::span<const point> hull, double c, double s);

// Sets peak[a] to support(hull, c[a], s[a]) for every a < count, with the same arithmetic.
void support(std::span<const point> hull, const double* c, const double* s, int count,
             double* peak);

}  // namespace spectra::engine::detail
