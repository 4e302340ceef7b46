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

// The ways a parent can propose a length to a child along one axis, as the platform's layout
// names them: no proposal (the child's ideal length), zero (its minimum), infinity (its maximum)
// or a finite length to fit.
enum class SizingMode { kIdeal, kMinimum, kMaximum, kLength };

// One axis of a proposal. A proposed zero is the minimum and a proposed infinity the maximum, so
// that a length worked out by arithmetic and the named mode compare equal.
class ProposedLength {
 public:
  constexpr ProposedLength() = default;  // ideal

  static constexpr ProposedLength ideal() { return {}; }
  static constexpr ProposedLength minimum() { return of(0); }
  static constexpr ProposedLength maximum() { return of(kInfinity); }
  static constexpr ProposedLength of(double length) { return ProposedLength(length); }

  constexpr SizingMode mode() const {
    if (!proposed_) return SizingMode::kIdeal;
    if (length_ == 0) return SizingMode::kMinimum;
    if (length_ == kInfinity) return SizingMode::kMaximum;
    return SizingMode::kLength;
  }
  constexpr bool isIdeal() const { return !proposed_; }
  // The proposed length: 0 for the minimum, kInfinity for the maximum. REQUIRES !isIdeal().
  constexpr double length() const { return length_; }
  // The proposed length, or `ideal` where nothing is proposed.
  constexpr double lengthOr(double ideal) const { return proposed_ ? length_ : ideal; }

  constexpr bool operator==(const ProposedLength&) const = default;

 private:
  constexpr explicit ProposedLength(double length) : proposed_(true), length_(length) {}

  bool proposed_ = false;
  double length_ = 0;
};

// What a parent offers a child: one proposal per axis.
struct ProposedSize {
  ProposedLength width = {};
  ProposedLength height = {};

  static ProposedSize unspecified() { return {}; }
  static ProposedSize of(Size s) {
    return {ProposedLength::of(s.width), ProposedLength::of(s.height)};
  }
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
