// A path of straight lines and circular arcs, as shape layers stroke and
// fill it. It knows its length, so a stroke can be cut to a fraction of it.
// Values; main thread like the drawing that uses them.
#pragma once

#include "platform/ui/UIKitBase.h"

#include <vector>

typedef struct _cairo cairo_t;

namespace ui {

class UIBezierPath {
public:
    // An arc of the circle around centre, from one angle to another
    // (radians, 0 at three o'clock, growing clockwise on screen).
    static UIBezierPath bezierPathWithArcCenter(Point center, double radius, double startAngle, double endAngle,
                                                bool clockwise);
    static UIBezierPath bezierPathWithRect(Rect rect);

    void moveToPoint(Point p);
    void addLineToPoint(Point p);
    void addArcWithCenter(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void closePath();

    bool isEmpty() const { return m_segments.empty(); }
    double length() const;
    // Adds the part of the path between the two fractions of its length
    // (0..1) to the cairo context's current path.
    void appendTo(cairo_t* cr, double fromFraction = 0, double toFraction = 1) const;

private:
    struct Segment {
        enum Kind { Move, Line, Arc } kind = Move;
        Point to;                    // Move, Line: the end point
        Point center;                // Arc
        double radius = 0, start = 0, sweep = 0; // Arc: signed sweep, clockwise positive
        double length() const;
    };
    Point current() const;

    std::vector<Segment> m_segments;
    Point m_subpathStart;
};

} // namespace ui
