// The picture a desktop window shows: windows of the kit drawn at a scale
// (pixels per point) into an offscreen frame. Each draw walks the tree and
// compares every view with what it was at the last draw (geometry, look,
// content changes it noted, place in the tree, a running animation); only
// the rectangles of the views that changed are drawn again, and in them only
// the views that reach into them and are not wholly hidden under an opaque
// view above. The rectangles whose pixels then differ are what the screen
// needs; a video's new picture is sent without that comparison. Main thread
// only.
#pragma once

#include "platform/ui/UIKitBase.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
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
    // Bytes of the frame compared with the last one, over all draws.
    uint64_t comparedBytes() const { return m_comparedBytes; }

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
        Area extent;
        double matrix[6] = {};
        uint64_t changes = 0;
        uint64_t maskChanges = 0;
        double alpha = 1;
        uint64_t parent = 0;  // its serial
        size_t index = 0;
        bool animated = false;
        bool operator==(const Seen& o) const;
    };
    // What a view's branch was walked with: the same again, and no change
    // in the branch, give the same nodes.
    struct Inputs {
        double matrix[6] = {};
        Area clip, solidClip;
        double alpha = 1;
        uint64_t parent = 0;
        size_t index = 0;
        bool opaqueChain = false;
        bool operator==(const Inputs& o) const;
    };
    struct Record {
        Seen seen;
        uint64_t generation = 0;  // the last draw that met the view
        Inputs inputs;
        uint64_t branchChanges = 0;
        size_t node = 0;          // its place among the last draw's nodes
    };
    void allocate();
    void walkWindows(const std::vector<UIWindow*>& windows);
    void walk(UIView& view, const Inputs& in, std::vector<Node>& nodes);
    std::vector<Area> noteChanges();
    bool reuseBranch(UIView& view, Record& record, const Inputs& in, std::vector<Node>& nodes);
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
    // Each view as last drawn, by serial; kept in place from draw to draw.
    std::unordered_map<uint64_t, Record> m_seen;
    uint64_t m_generation = 0;
    // The last draw's walk, whose unchanged branches this one takes over.
    std::vector<Node> m_nodes;
    uint64_t m_offThreadChanges = 0;
    bool m_reuse = false;             // whether this draw may take them
    std::vector<const UIView*> m_moving;  // sampled views and their ancestors, by address
    // Views moving in this draw, and those with any animation (the others
    // show their model values), by address.
    std::vector<const UIView*> m_animated;
    std::vector<const UIView*> m_sampled;
    std::vector<Area> m_damage;
    std::vector<const UIView*> m_drawn;
    std::vector<UIWindow*> m_windows;  // those of the draw under way
    uint64_t m_clearedBytes = 0;
    uint64_t m_comparedBytes = 0;
    bool m_newPicture = false;  // this draw's damage is the new picture alone
    // What lies over the opaque view whose new pictures are drawn alone,
    // transparent elsewhere; valid while nothing else changed.
    cairo_surface_t* m_above = nullptr;
    const UIView* m_aboveView = nullptr;
    Area m_aboveArea;
    bool m_aboveValid = false;
    std::vector<Area> m_settling;  // changed over it at the last frame
};

} // namespace ui
