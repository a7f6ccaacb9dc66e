// Plain geometry values in points, shared by the text measuring and the UI
// kit. Value types; any thread.
#pragma once

#include <algorithm>
#include <cmath>

namespace platform {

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
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    bool operator==(const Rect&) const = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // A negative width is allowed: Rect(10, 0, -4, 5) has minX 6 and maxX 10, while x() still
    // answers 10.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    // The near edges belong to the rectangle and the far ones do not, so two rectangles side by
    // side never both claim a point on their common edge. With a zero width or height no point is
    // inside.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    Rect offsetBy(double dx, double dy) const { return Rect(origin.x + dx, origin.y + dy, size.width, size.height); }
    // Each side moves in, so the size loses twice the inset; negative values grow the rectangle.
    // Nothing is clamped: a width of 10 inset by 6 becomes -2, which isEmpty reports.
    Rect insetBy(double dx, double dy) const
    {
        return Rect(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy);
    }
    Rect intersection(const Rect& o) const
    {
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // Rectangles that only touch along an edge share no area and give the zero Rect at the
        // origin, not an empty one at the place of contact.
        if (x1 <= x0 || y1 <= y0)
            return Rect();
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
};

// Top, left, bottom, right, as the platform's edge insets.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
    Rect apply(const Rect& r) const
    {
        return Rect(r.x() + left, r.y() + top, r.width() - left - right, r.height() - top - bottom);
    }
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const AffineTransform&) const = default;

    static AffineTransform identity() { return {}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform rotation(double radians)
    {
        return {std::cos(radians), std::sin(radians), -std::sin(radians), std::cos(radians), 0, 0};
    }
    // Compared exactly, so a rotation by a full turn, whose sine is rounded, does not count as the
    // identity.
    bool isIdentity() const { return *this == AffineTransform{}; }
    // This transform followed by other.
    AffineTransform concat(const AffineTransform& o) const
    {
        // Order matters: scale(2, 2).concat(translation(10, 0)) takes x = 1 to 12, while the
        // reverse order takes it to 22.
        return {a * o.a + b * o.c,          a * o.b + b * o.d,          c * o.a + d * o.c,
                c * o.b + d * o.d,          tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    AffineTransform inverted() const
    {
        double det = a * d - b * c;
        // A transform that flattens the plane, such as scale(0, 1), has no inverse and comes back
        // unchanged; a caller that must know has to test for it beforehand.
        if (det == 0)
            return *this;
        // With a = d = 2 and tx = 10, det is 4 and the inverse has a = 0.5 and tx = -5, so 12 goes
        // back to 1.
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
};

} // namespace platform
