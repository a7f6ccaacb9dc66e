/*
 * Builds a path as a list of moves, lines and arcs, measures it, and replays all or part of it
 * into cairo. A line stores its end but not its start, so length() and appendTo() walk the list
 * from the front and carry the current point along. Both must measure a segment the same way,
 * since appendTo() turns its fractions into distances using the total from length().
 */
#include "platform/ui/UIBezierPath.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
constexpr double kTwoPi = 2 * M_PI;

Point onCircle(Point c, double r, double angle) { return Point{c.x + r * std::cos(angle), c.y + r * std::sin(angle)}; }
} // namespace

double UIBezierPath::Segment::length() const
{
    // A line gives 0 here because it does not know its start; callers measure lines from the
    // previous end point.
    return kind == Arc ? std::abs(sweep) * radius : 0;
}

UIBezierPath UIBezierPath::bezierPathWithArcCenter(Point center, double radius, double startAngle, double endAngle,
                                                   bool clockwise)
{
    UIBezierPath path;
    path.addArcWithCenter(center, radius, startAngle, endAngle, clockwise);
    return path;
}

UIBezierPath UIBezierPath::bezierPathWithRect(Rect rect)
{
    UIBezierPath path;
    path.moveToPoint(rect.origin);
    path.addLineToPoint(Point{rect.maxX(), rect.y()});
    path.addLineToPoint(Point{rect.maxX(), rect.maxY()});
    path.addLineToPoint(Point{rect.x(), rect.maxY()});
    path.closePath();
    return path;
}

Point UIBezierPath::current() const
{
    if (m_segments.empty())
        return Point{0, 0};
    const Segment& s = m_segments.back();
    // An arc leaves its end point unset, so it is worked out from the start angle plus the sweep.
    return s.kind == Segment::Arc ? onCircle(s.center, s.radius, s.start + s.sweep) : s.to;
}

void UIBezierPath::moveToPoint(Point p)
{
    Segment s;
    s.kind = Segment::Move;
    s.to = p;
    m_segments.push_back(s);
    m_subpathStart = p;
}

void UIBezierPath::addLineToPoint(Point p)
{
    // With nothing before it, a line starts at 0,0, which is what current() gives for an empty
    // path.
    if (m_segments.empty())
        moveToPoint(current());
    Segment s;
    s.kind = Segment::Line;
    s.to = p;
    m_segments.push_back(s);
}

void UIBezierPath::addArcWithCenter(Point center, double radius, double startAngle, double endAngle, bool clockwise)
{
    // Written as a negation so that a NaN radius is refused too. A refused arc leaves the path as
    // it was.
    if (!(radius > 0) || !std::isfinite(startAngle) || !std::isfinite(endAngle))
        return;
    // The platform's rule: the sweep goes the asked way round, and a full
    // turn or more is one full circle.
    double sweep = endAngle - startAngle;
    // Clockwise sweeps end up between 0 and a full turn: from 0 to -π/2 the raw sweep is -π/2, and
    // one turn added makes 3π/2. Counterclockwise mirrors this, so 0 to π/2 becomes -3π/2. Equal
    // angles give a sweep of 0, not a circle.
    if (clockwise) {
        if (sweep >= kTwoPi)
            sweep = kTwoPi;
        else if (sweep < 0)
            sweep = std::fmod(sweep, kTwoPi) + kTwoPi;
    } else {
        if (sweep <= -kTwoPi)
            sweep = -kTwoPi;
        else if (sweep > 0)
            sweep = std::fmod(sweep, kTwoPi) - kTwoPi;
    }
    const Point from = onCircle(center, radius, startAngle);
    // An arc carries on from the current point, with a joining line when it starts elsewhere. The
    // tolerance keeps rounding errors from adding tiny lines.
    if (m_segments.empty())
        moveToPoint(from);
    else if (std::hypot(from.x - current().x, from.y - current().y) > 1e-9)
        addLineToPoint(from);
    Segment s;
    s.kind = Segment::Arc;
    s.center = center;
    s.radius = radius;
    s.start = startAngle;
    s.sweep = sweep;
    m_segments.push_back(s);
}

void UIBezierPath::closePath()
{
    // The closing edge is an ordinary line, so it counts in the length and can be cut like the
    // others.
    if (!m_segments.empty())
        addLineToPoint(m_subpathStart);
}

double UIBezierPath::length() const
{
    double total = 0;
    Point at{0, 0};
    for (const auto& s : m_segments) {
        if (s.kind == Segment::Line)
            total += std::hypot(s.to.x - at.x, s.to.y - at.y);
        else
            total += s.length();
        at = s.kind == Segment::Arc ? onCircle(s.center, s.radius, s.start + s.sweep) : s.to;
    }
    return total;
}

void UIBezierPath::appendTo(cairo_t* cr, double fromFraction, double toFraction) const
{
    const double total = length();
    fromFraction = std::clamp(fromFraction, 0.0, 1.0);
    toFraction = std::clamp(toFraction, 0.0, 1.0);
    if (total <= 0 || toFraction <= fromFraction)
        return;
    // From here on, positions are distances along the path. For lines of 10 and 30 and fractions
    // 0.125 to 0.5, a is 5 and b is 20: the first line is drawn from its half to its end, the
    // second over its first third.
    const double a = fromFraction * total, b = toFraction * total;
    double run = 0;
    Point at{0, 0};
    bool drawing = false; // whether the cairo path has a current point on the kept part
    for (const auto& s : m_segments) {
        if (s.kind == Segment::Move) {
            at = s.to;
            drawing = false;
            continue;
        }
        const double len = s.kind == Segment::Line ? std::hypot(s.to.x - at.x, s.to.y - at.y) : s.length();
        const double lo = std::max(a, run), hi = std::min(b, run + len);
        // A segment of no length inside the kept range passes as well, and the fractions below are
        // then fixed at 0 and 1 to avoid dividing by zero.
        if (hi > lo || (len == 0 && run >= a && run <= b)) {
            const double f0 = len > 0 ? (lo - run) / len : 0, f1 = len > 0 ? (hi - run) / len : 1;
            if (s.kind == Segment::Line) {
                Point p0{at.x + (s.to.x - at.x) * f0, at.y + (s.to.y - at.y) * f0};
                Point p1{at.x + (s.to.x - at.x) * f1, at.y + (s.to.y - at.y) * f1};
                if (!drawing)
                    cairo_move_to(cr, p0.x, p0.y);
                cairo_line_to(cr, p1.x, p1.y);
            } else {
                const double t0 = s.start + s.sweep * f0, t1 = s.start + s.sweep * f1;
                // cairo joins an existing current point to an arc's start with a line; a new
                // subpath prevents that when the kept part begins on this arc.
                if (!drawing)
                    cairo_new_sub_path(cr);
                // cairo_arc only runs towards growing angles and would add turns to a smaller end
                // angle, so negative sweeps need the other call.
                if (s.sweep >= 0)
                    cairo_arc(cr, s.center.x, s.center.y, s.radius, t0, t1);
                else
                    cairo_arc_negative(cr, s.center.x, s.center.y, s.radius, t0, t1);
            }
            drawing = true;
        } else {
            drawing = false;
        }
        run += len;
        at = s.kind == Segment::Arc ? onCircle(s.center, s.radius, s.start + s.sweep) : s.to;
    }
}

} // namespace ui
