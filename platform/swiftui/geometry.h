// Geometry of the view toolkit: sizes, rectangles, proposals, alignments and edge insets, all in
// points (the widget's coordinate space; the renderer multiplies by the scale). Plain values,
// used by views, layout and the renderer alike; safe to copy between threads.
#pragma once

#include <limits>
#include <optional>

namespace swiftui {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  Size size() const { return {width, height}; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
  bool operator==(const Rect&) const = default;
};

// What a parent offers a child, per axis: a length, 0 (the child's minimum), infinity (its
// maximum) or nothing (its ideal size), as the three sizing modes of the platform's layout.
struct ProposedSize {
  std::optional<double> width = {};
  std::optional<double> height = {};

  static ProposedSize unspecified() { return {}; }
  static ProposedSize of(Size s) { return {s.width, s.height}; }
  bool operator==(const ProposedSize&) const = default;
};

enum class Axis { kHorizontal, kVertical };

enum class HorizontalAlignment { kLeading, kCenter, kTrailing };
enum class VerticalAlignment { kTop, kCenter, kBottom };

struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::kCenter;
  VerticalAlignment vertical = VerticalAlignment::kCenter;

  static constexpr Alignment center() { return {}; }
  static constexpr Alignment top() {
    return {HorizontalAlignment::kCenter, VerticalAlignment::kTop};
  }
  static constexpr Alignment bottom() {
    return {HorizontalAlignment::kCenter, VerticalAlignment::kBottom};
  }
  static constexpr Alignment leading() {
    return {HorizontalAlignment::kLeading, VerticalAlignment::kCenter};
  }
  static constexpr Alignment trailing() {
    return {HorizontalAlignment::kTrailing, VerticalAlignment::kCenter};
  }
  static constexpr Alignment topLeading() {
    return {HorizontalAlignment::kLeading, VerticalAlignment::kTop};
  }
  bool operator==(const Alignment&) const = default;
};

// A set of edges, combinable with |: padding(Edge::kTop, 6), padding(Edge::kHorizontal, 12).
enum class Edge : unsigned {
  kTop = 1,
  kLeading = 2,
  kBottom = 4,
  kTrailing = 8,
  kHorizontal = 2 | 8,
  kVertical = 1 | 4,
  kAll = 15,
};
constexpr Edge operator|(Edge a, Edge b) {
  return static_cast<Edge>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool contains(Edge set, Edge e) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(e)) == static_cast<unsigned>(e);
}

struct EdgeInsets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;

  static EdgeInsets all(double v) { return {v, v, v, v}; }
  static EdgeInsets on(Edge edges, double v) {
    return {contains(edges, Edge::kTop) ? v : 0, contains(edges, Edge::kLeading) ? v : 0,
            contains(edges, Edge::kBottom) ? v : 0, contains(edges, Edge::kTrailing) ? v : 0};
  }
  bool operator==(const EdgeInsets&) const = default;
};

}  // namespace swiftui
