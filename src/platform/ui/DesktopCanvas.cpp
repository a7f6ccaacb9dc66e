#include "platform/ui/DesktopCanvas.h"

#include "platform/ui/AnimationRegistry.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIVisualEffectView.h"
#include "platform/ui/UIWindow.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

namespace ui {

namespace {

using Area = DesktopCanvas::Area;

// Rows are compared in bands this high; each band with a change gives one
// area as wide as its changes, so a blinking caret sends a few hundred
// pixels, not the screen.
constexpr int kBandRows = 16;
// Pixels around a view's rectangle that its drawing may still touch:
// antialiased edges, the overhang of glyphs.
constexpr int kMargin = 2;
// Past this many separate rectangles the damage is drawn as one.
constexpr size_t kMostAreas = 12;

// The first and one past the last differing 32-bit pixel of two rows, or
// {0, 0} when they are equal.
std::pair<int, int> changedColumns(const uint32_t* a, const uint32_t* b, int width)
{
    int first = 0;
    while (first < width && a[first] == b[first])
        ++first;
    if (first == width)
        return {0, 0};
    int last = width;
    while (last > first && a[last - 1] == b[last - 1])
        --last;
    return {first, last};
}

Area intersect(Area a, Area b)
{
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return x1 > x0 && y1 > y0 ? Area{x0, y0, x1 - x0, y1 - y0} : Area{};
}

bool intersects(Area a, Area b) { return !intersect(a, b).empty(); }

bool contains(Area outer, Area inner)
{
    return !outer.empty() && inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;
}

Area unite(Area a, Area b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return Area{x0, y0, x1 - x0, y1 - y0};
}

// The parts of a that b leaves: up to four areas.
void subtract(Area a, Area b, std::vector<Area>& out)
{
    const Area cut = intersect(a, b);
    if (cut.empty()) {
        out.push_back(a);
        return;
    }
    const Area parts[] = {
        {a.x, a.y, a.width, cut.y - a.y},
        {a.x, cut.y + cut.height, a.width, a.y + a.height - cut.y - cut.height},
        {a.x, cut.y, cut.x - a.x, cut.height},
        {cut.x + cut.width, cut.y, a.x + a.width - cut.x - cut.width, cut.height},
    };
    for (const Area& p : parts)
        if (!p.empty())
            out.push_back(p);
}

struct Box {
    double x0, y0, x1, y1;
};

// Where r lands in device space under m (its bounding box).
Box deviceBox(const cairo_matrix_t& m, Rect r)
{
    double xs[4] = {r.x(), r.maxX(), r.x(), r.maxX()}, ys[4] = {r.y(), r.y(), r.maxY(), r.maxY()};
    Box b{1e18, 1e18, -1e18, -1e18};
    for (int i = 0; i < 4; ++i) {
        cairo_matrix_transform_point(&m, &xs[i], &ys[i]);
        b.x0 = std::min(b.x0, xs[i]), b.y0 = std::min(b.y0, ys[i]);
        b.x1 = std::max(b.x1, xs[i]), b.y1 = std::max(b.y1, ys[i]);
    }
    return b;
}

int clampToInt(double v) { return int(std::clamp(v, -1e8, 1e8)); }

// Every pixel the box touches, and a margin.
Area outward(Box b, int margin)
{
    const int x0 = clampToInt(std::floor(b.x0)) - margin, y0 = clampToInt(std::floor(b.y0)) - margin;
    const int x1 = clampToInt(std::ceil(b.x1)) + margin, y1 = clampToInt(std::ceil(b.y1)) + margin;
    return x1 > x0 && y1 > y0 ? Area{x0, y0, x1 - x0, y1 - y0} : Area{};
}

bool wholePixels(Box b)
{
    return std::floor(b.x0) == b.x0 && std::floor(b.y0) == b.y0 && std::floor(b.x1) == b.x1 &&
           std::floor(b.y1) == b.y1;
}

// Only the pixels the box covers whole.
Area inward(Box b)
{
    const int x0 = clampToInt(std::ceil(b.x0)), y0 = clampToInt(std::ceil(b.y0));
    const int x1 = clampToInt(std::floor(b.x1)), y1 = clampToInt(std::floor(b.y1));
    return x1 > x0 && y1 > y0 ? Area{x0, y0, x1 - x0, y1 - y0} : Area{};
}

void copyArea(cairo_surface_t* from, cairo_surface_t* to, Area a)
{
    const int stride = cairo_image_surface_get_stride(from);
    const uint8_t* src = cairo_image_surface_get_data(from);
    uint8_t* dst = cairo_image_surface_get_data(to);
    for (int y = a.y; y < a.y + a.height; ++y)
        std::memcpy(dst + size_t(y) * stride + size_t(a.x) * 4, src + size_t(y) * stride + size_t(a.x) * 4,
                    size_t(a.width) * 4);
}

} // namespace

bool DesktopCanvas::Inputs::operator==(const Inputs& o) const
{
    return std::equal(std::begin(matrix), std::end(matrix), std::begin(o.matrix)) && clip == o.clip &&
           solidClip == o.solidClip && alpha == o.alpha && parent == o.parent && index == o.index &&
           opaqueChain == o.opaqueChain;
}

bool DesktopCanvas::Seen::operator==(const Seen& o) const
{
    return extent == o.extent && std::equal(std::begin(matrix), std::end(matrix), std::begin(o.matrix)) &&
           changes == o.changes && maskChanges == o.maskChanges && alpha == o.alpha && parent == o.parent &&
           index == o.index && animated == o.animated;
}

struct DesktopCanvas::Node {
    UIView* view = nullptr;
    Record* record = nullptr;  // in m_seen; fresh: made by this draw
    bool fresh = false;
    // No mask in its branch, whose changes no branch counts, and no
    // animation.
    bool steady = false;
    Seen seen;
    Area subtree;      // the view's extent and its descendants'
    size_t end = 0;    // one past its last descendant
    Area coverArea;    // pixels it paints opaque whole, when it is a cover
    bool cover = false;
    bool blur = false;
    bool dirty = false;
    bool covered = false;
    bool contentOnly = false;  // changed, but not in place, look or order: a new picture
    Area before;       // where it was, when it changed
};

static bool holds(const std::vector<const UIView*>& sorted, const UIView* v)
{
    return std::binary_search(sorted.begin(), sorted.end(), v);
}

class DesktopCanvas::Filter : public DrawFilter {
public:
    enum : uint8_t { kVisit = 1, kSelf = 2 };
    std::vector<const UIView*>* drawn = nullptr;

    // Each view's flags, in the order of the views' addresses.
    void set(const std::vector<Node>& nodes, const std::function<uint8_t(size_t)>& flagsOf)
    {
        m_flags.resize(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i)
            m_flags[i] = {nodes[i].view, flagsOf(i)};
        std::sort(m_flags.begin(), m_flags.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    // Those of a view the walk did not meet (made while drawing): all.
    uint8_t flags(const UIView* v) const
    {
        auto it = std::lower_bound(m_flags.begin(), m_flags.end(), v,
                                   [](const auto& e, const UIView* key) { return e.first < key; });
        return it != m_flags.end() && it->first == v ? it->second : kVisit | kSelf;
    }

    // Redrawing the areas: a view is visited when it or one under it reaches
    // into them, and draws itself when it does (from nodes[from] on) and is
    // not hidden under an opaque view.
    void mark(const std::vector<Node>& nodes, const std::vector<Area>& areas, size_t from)
    {
        set(nodes, [&](size_t i) {
            const Node& n = nodes[i];
            uint8_t f = 0;
            for (const Area& d : areas) {
                if (intersects(d, n.subtree))
                    f |= kVisit;
                if (i >= from && !n.covered && intersects(d, n.seen.extent))
                    f |= kSelf;
            }
            return f;
        });
    }

    bool visits(const UIView& view) const override { return flags(&view) & kVisit; }
    bool drawsSelf(const UIView& view) const override
    {
        // A view the walk did not meet is drawn: the clip keeps it to the
        // damage anyway.
        const bool self = flags(&view) & kSelf;
        if (self)
            drawn->push_back(&view);
        return self;
    }

private:
    std::vector<std::pair<const UIView*, uint8_t>> m_flags;
};

DesktopCanvas::DesktopCanvas(Size points, double scale) : m_points(points), m_scale(scale > 0 ? scale : 1)
{
    allocate();
}

DesktopCanvas::~DesktopCanvas()
{
    cairo_surface_destroy(m_frame);
    cairo_surface_destroy(m_previous);
    cairo_surface_destroy(m_above);
}

void DesktopCanvas::allocate()
{
    cairo_surface_destroy(m_frame);
    cairo_surface_destroy(m_previous);
    cairo_surface_destroy(m_above);
    m_above = nullptr;
    m_aboveValid = false;
    m_width = std::max(1, int(std::ceil(m_points.width * m_scale)));
    m_height = std::max(1, int(std::ceil(m_points.height * m_scale)));
    m_frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m_width, m_height);
    m_previous = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m_width, m_height);
    m_whole = true;
    m_seen.clear();
    m_nodes.clear();
}

void DesktopCanvas::resize(Size points)
{
    if (points.width == m_points.width && points.height == m_points.height)
        return;
    m_points = points;
    allocate();
}

// Mirrors drawView's geometry: the matrix and clip each view is drawn with.
void DesktopCanvas::walk(UIView& v, const Inputs& in, std::vector<Node>& nodes)
{
    if (v.isHidden())
        return;
    auto [found, fresh] = m_seen.try_emplace(v.serial());
    Record& record = found->second;
    if (!fresh && reuseBranch(v, record, in, nodes))
        return;
    const Area clip = in.clip, solidClip = in.solidClip;
    const double parentAlpha = in.alpha;
    // A view no animation holds shows its model values: no search of the
    // animations for each of them.
    const bool sampled = holds(m_sampled, &v);
    const double alpha = sampled ? v.presentationAlpha() : v.alpha();
    if (alpha <= 0) {
        if (fresh)
            m_seen.erase(found);
        return;
    }
    record.inputs = in;
    record.branchChanges = v.branchChangeCount();
    cairo_matrix_t m;
    cairo_matrix_init(&m, in.matrix[0], in.matrix[1], in.matrix[2], in.matrix[3], in.matrix[4], in.matrix[5]);
    const Rect frame = sampled ? v.presentationFrame() : v.frame();
    const AffineTransform t = sampled ? v.presentationTransform() : v.transform();
    Rect bounds = v.bounds();
    if (t.isIdentity())
        bounds.size = frame.size;
    cairo_matrix_translate(&m, frame.midX() - t.tx, frame.midY() - t.ty);
    cairo_matrix_t tm;
    cairo_matrix_init(&tm, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_matrix_multiply(&m, &tm, &m);
    cairo_matrix_translate(&m, -bounds.width() / 2, -bounds.height() / 2);
    const Rect local(0, 0, bounds.width(), bounds.height());

    // What drawRect paints past the bounds is the view's too, unless it is
    // clipped away.
    const EdgeInsets reach = v.clipsToBounds() ? EdgeInsets{} : v.drawingOutsets();
    Box painted = deviceBox(m, Rect(-reach.left, -reach.top, local.width() + reach.left + reach.right,
                                    local.height() + reach.top + reach.bottom));
    if (v.shadowOpacity() > 0) {
        const double grow = std::max(0.0, v.shadowRadius());
        const Box shadow = deviceBox(
            m, local.offsetBy(v.shadowOffset().width, v.shadowOffset().height).insetBy(-grow, -grow));
        painted = Box{std::min(painted.x0, shadow.x0), std::min(painted.y0, shadow.y0),
                      std::max(painted.x1, shadow.x1), std::max(painted.y1, shadow.y1)};
    }
    Node n;
    n.view = &v;
    n.record = &record;
    n.fresh = fresh;
    // A view an animation held at this draw shows its model values again
    // at the end, with no change counted.
    n.steady = !v.maskView() && !sampled;
    // A view clipped to its rectangle, without shadow or border, on whole
    // pixels paints not one beyond it: the video filling the window leaves
    // no edge to what lies under it.
    const bool exact = v.clipsToBounds() && v.shadowOpacity() <= 0 && v.borderWidth() <= 0 && m.xy == 0 &&
                       m.yx == 0 && wholePixels(painted);
    n.seen.extent = intersect(outward(painted, exact ? 0 : kMargin), clip);
    n.seen.matrix[0] = m.xx, n.seen.matrix[1] = m.yx, n.seen.matrix[2] = m.xy;
    n.seen.matrix[3] = m.yy, n.seen.matrix[4] = m.x0, n.seen.matrix[5] = m.y0;
    n.seen.changes = v.changeCount();
    n.seen.maskChanges = v.maskView() ? v.maskView()->changeCount() + 1 : 0;
    n.seen.alpha = alpha * parentAlpha;
    n.seen.parent = in.parent;
    n.seen.index = in.index;
    n.seen.animated = sampled && holds(m_animated, &v);
    n.blur = dynamic_cast<UIVisualEffectView*>(&v) != nullptr;
    // A cover: drawn straight (no group alpha, mask or moving transition
    // above it), axis-aligned, square-cornered, every pixel opaque.
    const bool chain = in.opaqueChain && alpha >= 1 && !n.seen.animated && !v.maskView();
    const auto& background = v.backgroundColor();
    if (chain && m.xy == 0 && m.yx == 0 && v.cornerRadius() <= 0 &&
        (v.drawsOpaqueContent() || (background && background->alpha >= 1 && !v.gradient()))) {
        n.cover = true;
        n.coverArea = intersect(inward(deviceBox(m, local)), solidClip);
    }
    const size_t at = nodes.size();
    nodes.push_back(std::move(n));

    // The clip as far as drawing may bleed, and as far as it surely reaches:
    // what a cover paints opaque is within the second.
    Area childClip = clip, childSolidClip = solidClip;
    if (v.clipsToBounds()) {
        childClip = intersect(clip, outward(deviceBox(m, local), kMargin));
        childSolidClip = intersect(solidClip, inward(deviceBox(m, local)));
    }
    // A rounded clip leaves its corners to what lies under it.
    const bool childChain = chain && !(v.clipsToBounds() && v.cornerRadius() > 0);
    cairo_matrix_translate(&m, -bounds.x(), -bounds.y());
    // Nothing the walk calls changes the tree.
    const auto& children = v.subviews();
    Area subtree = nodes[at].seen.extent;
    bool steady = nodes[at].steady;
    Inputs down;
    down.matrix[0] = m.xx, down.matrix[1] = m.yx, down.matrix[2] = m.xy;
    down.matrix[3] = m.yy, down.matrix[4] = m.x0, down.matrix[5] = m.y0;
    down.clip = childClip;
    down.solidClip = childSolidClip;
    down.alpha = alpha * parentAlpha;
    down.parent = v.serial();
    down.opaqueChain = childChain;
    for (size_t i = 0; i < children.size(); ++i) {
        const size_t child = nodes.size();
        down.index = i;
        walk(*children[i], down, nodes);
        if (nodes.size() > child) {
            subtree = unite(subtree, nodes[child].subtree);
            steady = steady && nodes[child].steady;
        }
    }
    nodes[at].subtree = subtree;
    nodes[at].steady = steady;
    nodes[at].end = nodes.size();
}

// A branch walked at the last draw with the same inputs, in which no view
// changed, moves or holds a mask, is taken over whole: the video's new
// picture does not walk the chat, the banners and the buttons over it.
bool DesktopCanvas::reuseBranch(UIView& v, Record& record, const Inputs& in, std::vector<Node>& nodes)
{
    if (!m_reuse || record.generation + 1 != m_generation || record.node >= m_nodes.size())
        return false;
    const Node& last = m_nodes[record.node];
    if (last.view != &v || !last.steady || record.branchChanges != v.branchChangeCount() ||
        !(record.inputs == in) || holds(m_moving, &v))
        return false;
    const size_t from = record.node, to = last.end, at = nodes.size();
    for (size_t i = from; i < to; ++i) {
        Node n = m_nodes[i];
        n.end = n.end - from + at;
        n.fresh = n.dirty = n.covered = n.contentOnly = false;
        n.before = Area{};
        nodes.push_back(n);
    }
    return true;
}

void DesktopCanvas::addDamage(Area a)
{
    a = intersect(a, Area{0, 0, m_width, m_height});
    if (a.empty())
        return;
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = m_damage.begin(); it != m_damage.end(); ++it)
            if (intersects(*it, a)) {
                a = unite(a, *it);
                m_damage.erase(it);
                merged = true;
                break;
            }
    }
    m_damage.push_back(a);
    if (m_damage.size() > kMostAreas) {
        Area all;
        for (const Area& d : m_damage)
            all = unite(all, d);
        m_damage = {all};
    }
}

// The tree as it is now, in the order it is drawn, into m_nodes.
void DesktopCanvas::walkWindows(const std::vector<UIWindow*>& windows)
{
    std::vector<Node> walked;
    walked.reserve(m_nodes.size());
    const Area frameArea{0, 0, m_width, m_height};
    for (size_t i = 0; i < windows.size(); ++i) {
        UIWindow* window = windows[i];
        if (!window || window->isHidden())
            continue;
        window->layoutIfNeeded();
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, m_scale, m_scale);
        const Rect f = window->frame(), pf = window->presentationFrame();
        cairo_matrix_translate(&m, f.x() - pf.x(), f.y() - pf.y());
        Inputs in;
        in.matrix[0] = m.xx, in.matrix[1] = m.yx, in.matrix[2] = m.xy;
        in.matrix[3] = m.yy, in.matrix[4] = m.x0, in.matrix[5] = m.y0;
        in.clip = in.solidClip = frameArea;
        in.index = i;
        in.opaqueChain = true;
        walk(*window, in, walked);
    }
    m_nodes.swap(walked);
}

// What changed since the last draw, as damage: where each such view was and
// is, and where the views the walk no longer met (gone, or hidden) were;
// answers the latter.
std::vector<DesktopCanvas::Area> DesktopCanvas::noteChanges()
{
    std::vector<Node>& nodes = m_nodes;
    const uint64_t generation = m_generation;
    for (size_t i = 0; i < nodes.size(); ++i) {
        Node& n = nodes[i];
        Record& record = *n.record;
        const bool known = !n.fresh;
        if (!known || !(record.seen == n.seen) || n.seen.animated) {
            n.dirty = true;
            n.before = known ? record.seen.extent : Area{};
            if (known && !n.seen.animated) {
                Seen was = record.seen;
                was.changes = n.seen.changes;
                n.contentOnly = was == n.seen;
            }
            addDamage(n.seen.extent);
            addDamage(n.before);
        }
        record.seen = n.seen;
        record.generation = generation;
        record.node = i;
    }
    std::vector<Area> gone;
    for (auto it = m_seen.begin(); m_seen.size() != nodes.size() && it != m_seen.end();) {
        if (it->second.generation == generation) {
            ++it;
            continue;
        }
        gone.push_back(it->second.seen.extent);
        addDamage(it->second.seen.extent);
        it = m_seen.erase(it);
    }
    return gone;
}

std::vector<DesktopCanvas::Area> DesktopCanvas::draw(const std::vector<UIWindow*>& windows)
{
    m_damage.clear();
    m_drawn.clear();
    m_windows = windows;
    m_animated = AnimationRegistry::shared().animatedViews();
    std::sort(m_animated.begin(), m_animated.end());
    m_sampled = AnimationRegistry::shared().sampledViews();
    // A branch that holds an animation is walked: its views move without a
    // change counted.
    m_moving.clear();
    for (const UIView* v : m_sampled)
        for (; v; v = v->superview())
            m_moving.push_back(v);
    std::sort(m_moving.begin(), m_moving.end());
    const uint64_t offThread = UIView::offThreadChangeCount();
    m_reuse = !m_whole && offThread == m_offThreadChanges;
    m_offThreadChanges = offThread;
    ++m_generation;
    walkWindows(windows);
    std::vector<Node>& nodes = m_nodes;
    const std::vector<Area> gone = noteChanges();
    const Area frameArea{0, 0, m_width, m_height};
    if (m_whole)
        m_damage = {frameArea};
    if (m_damage.empty())
        return {};

    // Views wholly under an opaque view drawn after them are not drawn; a
    // bordered view's border goes over its own subviews, which hide nothing
    // of it.
    std::vector<size_t> covers;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].cover && !nodes[i].coverArea.empty())
            covers.push_back(i);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const size_t after = nodes[i].view->borderWidth() > 0 ? nodes[i].end : i + 1;
        for (size_t c : covers)
            if (c >= after && contains(nodes[c].coverArea, nodes[i].seen.extent)) {
                nodes[i].covered = true;
                break;
            }
    }
    if (drawOverPicture(nodes, gone))
        return compare();
    m_aboveValid = false;
    m_settling.clear();

    // A blur reads every pixel under it: touched at all, it is drawn whole.
    for (int round = 0; round < 8; ++round) {
        bool grew = false;
        for (const Node& n : nodes) {
            if (!n.blur || n.covered)
                continue;
            bool touched = false, inside = false;
            for (const Area& d : m_damage) {
                touched = touched || intersects(d, n.seen.extent);
                inside = inside || contains(d, intersect(n.seen.extent, frameArea));
            }
            if (touched && !inside) {
                addDamage(n.seen.extent);
                grew = true;
            }
        }
        if (!grew)
            break;
    }

    Filter filter;
    filter.drawn = &m_drawn;
    filter.mark(nodes, m_damage, 0);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (n.blur && (filter.flags(n.view) & Filter::kSelf)) {
            // The blur already made is still right when nothing under it
            // changed.
            bool under = m_whole || n.dirty;
            for (size_t k = 0; k < i && !under; ++k)
                under = nodes[k].dirty && (intersects(nodes[k].seen.extent, n.seen.extent) ||
                                           intersects(nodes[k].before, n.seen.extent));
            for (const Area& g : gone)
                under = under || intersects(g, n.seen.extent);
            static_cast<UIVisualEffectView*>(n.view)->reuseBackdrop(!under);
        }
    }

    cairo_t* cr = cairo_create(m_frame);
    // Black where no view is; not under what an opaque view paints whole.
    std::vector<Area> bare = m_damage;
    for (size_t c : covers) {
        if (nodes[c].covered || !(filter.flags(nodes[c].view) & Filter::kSelf))
            continue;
        std::vector<Area> left;
        for (const Area& b : bare)
            subtract(b, nodes[c].coverArea, left);
        bare = std::move(left);
    }
    for (const Area& b : bare) {
        cairo_rectangle(cr, b.x, b.y, b.width, b.height);
        m_clearedBytes += uint64_t(b.width) * uint64_t(b.height) * 4;
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
    for (const Area& d : m_damage)
        cairo_rectangle(cr, d.x, d.y, d.width, d.height);
    cairo_clip(cr);
    cairo_scale(cr, m_scale, m_scale);
    drawWindows(cr, filter);
    cairo_destroy(cr);
    cairo_surface_flush(m_frame);
    return compare();
}

std::vector<DesktopCanvas::Area> DesktopCanvas::compare()
{
    const Area frameArea{0, 0, m_width, m_height};
    std::vector<Area> areas;
    if (m_whole) {
        areas.push_back(frameArea);
        m_whole = false;
        m_newPicture = false;
        copyArea(m_frame, m_previous, frameArea);
        return areas;
    }
    if (std::exchange(m_newPicture, false)) {
        for (const Area& d : m_damage)
            copyArea(m_frame, m_previous, d);
        return m_damage;
    }
    // Only the bands the damage reaches can differ.
    const int stride = cairo_image_surface_get_stride(m_frame);
    const uint8_t* next = cairo_image_surface_get_data(m_frame);
    const uint8_t* shown = cairo_image_surface_get_data(m_previous);
    for (int top = 0; top < m_height; top += kBandRows) {
        const int bottom = std::min(m_height, top + kBandRows);
        if (std::none_of(m_damage.begin(), m_damage.end(),
                         [&](const Area& d) { return d.y < bottom && d.y + d.height > top; }))
            continue;
        int left = m_width, right = 0, firstRow = -1, lastRow = -1;
        for (int y = top; y < bottom; ++y) {
            const auto* a = reinterpret_cast<const uint32_t*>(next + size_t(y) * stride);
            const auto* b = reinterpret_cast<const uint32_t*>(shown + size_t(y) * stride);
            m_comparedBytes += uint64_t(m_width) * 4;
            if (std::memcmp(a, b, size_t(m_width) * 4) == 0)
                continue;
            auto [from, to] = changedColumns(a, b, m_width);
            left = std::min(left, from);
            right = std::max(right, to);
            if (firstRow < 0)
                firstRow = y;
            lastRow = y;
        }
        if (firstRow >= 0)
            areas.push_back(Area{left, firstRow, right - left, lastRow - firstRow + 1});
    }
    for (const Area& d : m_damage)
        copyArea(m_frame, m_previous, d);
    return areas;
}

// The room's case: an opaque view filling its rectangle (the video) whose
// new pictures come many times a second, with chat, banners and gifts over
// it. What lies over it is kept in a layer of its own: a new picture is drawn
// once into the frame and the layer put back over it; a view over it that
// changed is drawn again in the layer alone, in its own rectangles. False
// when the frame is to be drawn as usual: anything under the view changed, a
// change reaches past it, or a blur over it reads what lies under.
bool DesktopCanvas::drawOverPicture(const std::vector<Node>& nodes, const std::vector<Area>& gone)
{
    if (m_whole)
        return false;
    // The opaque view: the one whose content alone changed, or the one the
    // layer was made over.
    size_t firstDirty = nodes.size(), base = nodes.size();
    for (size_t i = 0; i < nodes.size() && firstDirty == nodes.size(); ++i)
        if (nodes[i].dirty)
            firstDirty = i;
    if (m_aboveValid)
        for (size_t i = 0; i <= firstDirty && i < nodes.size(); ++i)
            if (nodes[i].view == m_aboveView && (i < firstDirty || nodes[i].contentOnly))
                base = i;
    if (base == nodes.size() && firstDirty < nodes.size() && nodes[firstDirty].contentOnly)
        base = firstDirty;
    if (base == nodes.size())
        return false;
    const Node& picture = nodes[base];
    // Its whole extent painted by it: no edge left to what lies under it.
    if (!picture.cover || picture.covered || picture.blur || picture.view->borderWidth() > 0 ||
        !(picture.coverArea == picture.seen.extent))
        return false;
    const Area area = picture.coverArea;
    if (area.empty())
        return false;
    // What changed over it, within it.
    std::vector<Area> over;
    for (size_t i = base + 1; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (n.blur && !n.covered && intersects(n.seen.extent, area))
            return false;
        if (!n.dirty)
            continue;
        for (const Area& a : {n.seen.extent, n.before}) {
            if (!a.empty() && !contains(area, a))
                return false;
            if (!a.empty())
                over.push_back(a);
        }
    }
    for (const Area& g : gone) {
        if (!contains(area, g))
            return false;
        over.push_back(g);
    }

    const bool fresh = !m_above || !m_aboveValid || m_aboveView != picture.view || !(m_aboveArea == area);
    // What changed over the picture at the last frame is drawn once more, as
    // it was when the picture was drawn under it at every frame: a label or
    // a scaled picture that has settled keeps its drawing then, and puts it
    // back when the layer is made again.
    std::vector<Area> settling = std::exchange(m_settling, over);
    if (fresh) {
        over = {area};
        m_settling.clear();
    }
    over.insert(over.end(), settling.begin(), settling.end());
    // The layer: cleared and drawn again where a view over the picture changed.
    m_damage.clear();
    for (const Area& a : over)
        addDamage(a);
    const std::vector<Area> layerDamage = m_damage;
    if (!layerDamage.empty()) {
        if (!m_above)
            m_above = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m_width, m_height);
        Filter above;
        above.drawn = &m_drawn;
        above.mark(nodes, layerDamage, base + 1);
        cairo_t* lc = cairo_create(m_above);
        for (const Area& d : layerDamage)
            cairo_rectangle(lc, d.x, d.y, d.width, d.height);
        cairo_clip(lc);
        cairo_set_operator(lc, CAIRO_OPERATOR_CLEAR);
        cairo_paint(lc);
        cairo_set_operator(lc, CAIRO_OPERATOR_OVER);
        cairo_scale(lc, m_scale, m_scale);
        drawWindows(lc, above);
        cairo_destroy(lc);
        cairo_surface_flush(m_above);
        m_aboveView = picture.view;
        m_aboveArea = area;
        m_aboveValid = true;
    }

    // The frame: the picture alone (its ancestors passed through), then the
    // layer over it; the whole of it for a new picture, which is sent as it
    // is: a video's new picture differs from the last, and comparing its
    // pixels costs more than sending them.
    if (picture.dirty) {
        m_damage = {area};
        m_newPicture = true;
    }
    if (m_damage.empty())
        return true;
    Filter alone;
    alone.drawn = &m_drawn;
    alone.set(nodes, [&](size_t i) -> uint8_t {
        return i == base ? Filter::kVisit | Filter::kSelf : (i < base && base < nodes[i].end ? Filter::kVisit : 0);
    });
    cairo_t* cr = cairo_create(m_frame);
    for (const Area& d : m_damage)
        cairo_rectangle(cr, d.x, d.y, d.width, d.height);
    cairo_clip(cr);
    cairo_save(cr);
    cairo_scale(cr, m_scale, m_scale);
    drawWindows(cr, alone);
    cairo_restore(cr);
    cairo_set_source_surface(cr, m_above, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(m_frame);
    return true;
}

void DesktopCanvas::drawWindows(cairo_t* cr, const DrawFilter& filter)
{
    for (UIWindow* window : m_windows) {
        if (!window || window->isHidden())
            continue;
        const Rect f = window->frame();
        cairo_save(cr);
        cairo_translate(cr, f.x(), f.y());
        drawInto(cr, *window, filter);
        cairo_restore(cr);
    }
}

const uint8_t* DesktopCanvas::pixels() const { return cairo_image_surface_get_data(m_frame); }

int DesktopCanvas::stride() const { return cairo_image_surface_get_stride(m_frame); }

} // namespace ui
