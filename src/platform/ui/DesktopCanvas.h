// The picture a desktop window shows: windows of the kit drawn at a scale
// (pixels per point) into an offscreen frame. Each draw walks the tree and
// compares every view with what it was at the last draw (geometry, look,
// content changes it noted, place in the tree, a running animation); only
// the rectangles of the views that changed are drawn again, and in them only
// the views that reach into them and are not wholly hidden under an opaque
// view above. The rectangles whose pixels then differ are what the screen
// needs. Main thread only.
#pragma once

#include "platform/ui/UIKitBase.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace ui {

class DrawFilter;
class UIView;
class UIWindow;

class DesktopCanvas {
public:
    // A rectangle of pixels.
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Area&) const = default;
        bool empty() const { return width <= 0 || height <= 0; }
    };

    // points: the size shown, in points; scale above 0.
    DesktopCanvas(Size points, double scale);
    ~DesktopCanvas();
    DesktopCanvas(const DesktopCanvas&) = delete;
    DesktopCanvas& operator=(const DesktopCanvas&) = delete;

    double scale() const { return m_scale; }
    Size points() const { return m_points; }
    int pixelWidth() const { return m_width; }
    int pixelHeight() const { return m_height; }

    // A new size in points; the next draw reports the whole frame.
    void resize(Size points);
    // The next draw draws and reports the whole frame (the screen lost its
    // copy).
    void invalidate() { m_whole = true; }

    // Draws what changed in the windows, lowest first, each at its frame's
    // place, over black (what a screen shows where no view is), and answers
    // the areas whose pixels differ from the last frame; empty when nothing
    // changed.
    std::vector<Area> draw(const std::vector<UIWindow*>& windows);

    // What the last draw redrew: its rectangles, and the views whose own
    // drawing ran, in the order drawn.
    const std::vector<Area>& lastDamage() const { return m_damage; }
    const std::vector<const UIView*>& lastDrawnViews() const { return m_drawn; }
    // Bytes painted black where no view is, over all draws (for tests: an
    // opaque view is not cleared under).
    uint64_t clearedBytes() const { return m_clearedBytes; }

    // The last frame drawn: 32-bit native-endian pixels, alpha in the top
    // byte (opaque), red, green, blue below it; rows pixelWidth() long with
    // stride() bytes from one to the next.
    const uint8_t* pixels() const;
    int stride() const;

private:
    struct Node;
    class Filter;
    // A view as it was drawn: what tells a change.
    struct Seen {
        std::weak_ptr<const UIView> view;  // a new view at the same address is not this one
        Area extent;
        double matrix[6] = {};
        uint64_t changes = 0;
        uint64_t maskChanges = 0;
        double alpha = 1;
        const UIView* parent = nullptr;
        size_t index = 0;
        bool animated = false;
        bool operator==(const Seen& o) const;
    };
    void allocate();
    void walk(UIView& view, const void* matrix, Area clip, Area solidClip, const UIView* parent, size_t index,
              double alpha, bool opaqueChain, std::vector<Node>& nodes) const;
    void addDamage(Area a);
    bool drawOverPicture(const std::vector<Node>& nodes, const std::vector<Area>& gone);
    void drawWindows(cairo_t* cr, const DrawFilter& filter);
    std::vector<Area> compare();

    Size m_points;
    double m_scale;
    int m_width = 0;
    int m_height = 0;
    bool m_whole = true;
    cairo_surface_t* m_frame = nullptr;     // the frame drawn last
    cairo_surface_t* m_previous = nullptr;  // the one before, kept equal outside a draw
    std::unordered_map<const UIView*, Seen> m_seen;  // each view as last drawn
    std::unordered_set<const UIView*> m_animated;  // views moving in this draw
    std::vector<Area> m_damage;
    std::vector<const UIView*> m_drawn;
    std::vector<UIWindow*> m_windows;  // those of the draw under way
    uint64_t m_clearedBytes = 0;
    // What lies over the opaque view whose new pictures are drawn alone,
    // transparent elsewhere; valid while nothing else changed.
    cairo_surface_t* m_above = nullptr;
    const UIView* m_aboveView = nullptr;
    Area m_aboveArea;
    bool m_aboveValid = false;
    std::vector<Area> m_settling;  // changed over it at the last frame
};

} // namespace ui
