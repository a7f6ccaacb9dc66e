#include "platform/ui/UIRender.h"

#include "platform/ui/AnimationRegistry.h"
#include "platform/ui/CATransition.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIDrawing.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace ui {

namespace {

void shadowPath(cairo_t* cr, const UIView& v, Rect b)
{
    const double opacity = std::clamp(v.shadowOpacity(), 0.0, 1.0);
    const Color c = v.shadowColor();
    const double radius = std::max(0.0, v.shadowRadius());
    const Size off = v.shadowOffset();
    // A soft edge made of a few widening, fading copies of the outline.
    const int steps = radius > 0 ? 4 : 1;
    for (int i = steps; i >= 1; --i) {
        double grow = radius * double(i) / steps;
        cairo_save(cr);
        roundedRectPath(cr, b.offsetBy(off.width, off.height).insetBy(-grow, -grow), v.cornerRadius() + grow);
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * opacity / steps);
        cairo_fill(cr);
        cairo_restore(cr);
    }
}

// alpha: the view's own, for a view whose one fill is painted with it
// straight (see paintsAlphaDirectly).
void fillBackground(cairo_t* cr, const UIView& v, Rect b, double alpha = 1)
{
    if (const auto& g = v.gradient(); g && !g->colors.empty()) {
        cairo_pattern_t* p = cairo_pattern_create_linear(b.x() + g->startPoint.x * b.width(),
                                                         b.y() + g->startPoint.y * b.height(),
                                                         b.x() + g->endPoint.x * b.width(),
                                                         b.y() + g->endPoint.y * b.height());
        const size_t n = g->colors.size();
        for (size_t i = 0; i < n; ++i) {
            double at = i < g->locations.size() ? g->locations[i] : (n == 1 ? 0 : double(i) / double(n - 1));
            const Color& c = g->colors[i];
            cairo_pattern_add_color_stop_rgba(p, std::clamp(at, 0.0, 1.0), c.red, c.green, c.blue, c.alpha);
        }
        roundedRectPath(cr, b, v.cornerRadius());
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        return;
    }
    if (const auto& bg = v.backgroundColor(); bg && bg->alpha > 0) {
        roundedRectPath(cr, b, v.cornerRadius());
        cairo_set_source_rgba(cr, bg->red, bg->green, bg->blue, bg->alpha * alpha);
        cairo_fill(cr);
    }
    if (const auto& tile = v.backgroundPattern(); tile && tile->size().width >= 1 && tile->size().height >= 1) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(tile->size().width),
                                                        int(tile->size().height));
        cairo_t* tcr = cairo_create(s);
        drawImage(tcr, *tile, Rect(0, 0, tile->size().width, tile->size().height));
        cairo_destroy(tcr);
        cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        roundedRectPath(cr, b, v.cornerRadius());
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        cairo_surface_destroy(s);
    }
}

// A running transition moves (push) or fades the view's whole drawing inside
// its bounds; nothing when none runs.
struct Transition {
    Point offset;
    double alpha = 1;
};
std::optional<Transition> transitionOf(const UIView& v, Size size)
{
    auto s = AnimationRegistry::shared().sample(&v, "transition");
    const auto* t = s ? dynamic_cast<const CATransition*>(s->animation) : nullptr;
    if (!t)
        return std::nullopt;
    return Transition{t->contentOffset(size, s->progress), t->contentAlpha(s->progress)};
}

uint64_t g_groups = 0;

// A view that paints one layer and nothing over it paints that layer once
// with its alpha, with no group to draw it in first: its background, or
// its picture where it has no background under it.
bool paintsAlphaDirectly(const UIView& v)
{
    switch (v.contentLayer()) {
    case UIView::ContentLayer::None:
        break;
    case UIView::ContentLayer::Picture:
        if (v.backgroundColor() && v.backgroundColor()->alpha > 0)
            return false;
        break;
    case UIView::ContentLayer::More:
        return false;
    }
    if (v.maskView() || v.shadowOpacity() > 0 || v.borderWidth() > 0 || v.gradient() || v.backgroundPattern())
        return false;
    for (const auto& child : v.subviews())
        if (!child->isHidden())
            return false;
    return true;
}

// The view's own drawing; one painted directly fades its picture as it
// paints it. A view of its background alone still has drawRect asked (it
// paints nothing, or a class that forgot to say More shows its drawing).
void drawContent(cairo_t* cr, UIView& v, Rect bounds, double directAlpha)
{
    if (directAlpha < 1 && v.contentLayer() == UIView::ContentLayer::Picture)
        v.drawFaded(cr, directAlpha);
    else
        v.drawRect(cr, bounds);
}

void drawView(cairo_t* cr, UIView& v, const DrawFilter* filter = nullptr)
{
    if (v.isHidden())
        return;
    if (filter && !filter->visits(v))
        return;
    const bool self = !filter || filter->drawsSelf(v);
    double alpha = v.presentationAlpha();
    if (alpha <= 0)
        return;
    const Rect frame = v.presentationFrame();
    const AffineTransform t = v.presentationTransform();
    Rect bounds = v.bounds();
    if (t.isIdentity())
        bounds.size = frame.size;
    const Rect local(0, 0, bounds.width(), bounds.height());

    cairo_save(cr);
    // The frame's middle already holds the transform's translation.
    cairo_translate(cr, frame.midX() - t.tx, frame.midY() - t.ty);
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
    cairo_translate(cr, -bounds.width() / 2, -bounds.height() / 2);
    if (auto tr = transitionOf(v, local.size)) {
        cairo_rectangle(cr, local.x(), local.y(), local.width(), local.height());
        cairo_clip(cr);
        cairo_translate(cr, tr->offset.x, tr->offset.y);
        alpha *= tr->alpha;
    }
    const UIView* mask = v.maskView().get();
    const bool direct = alpha < 1 && paintsAlphaDirectly(v);
    const bool group = (alpha < 1 && !direct) || mask;
    if (group) {
        ++g_groups;
        cairo_push_group(cr);
    }

    if (self && v.shadowOpacity() > 0)
        shadowPath(cr, v, local);
    if (self)
        fillBackground(cr, v, local, direct ? alpha : 1);
    cairo_save(cr);
    if (v.clipsToBounds()) {
        roundedRectPath(cr, local, v.cornerRadius());
        cairo_clip(cr);
    }
    cairo_translate(cr, -bounds.x(), -bounds.y());
    if (self)
        drawContent(cr, v, bounds, direct ? alpha : 1);
    auto children = v.subviews();
    for (auto& child : children)
        drawView(cr, *child, filter);
    cairo_restore(cr);
    if (self && v.borderWidth() > 0) {
        const double w = v.borderWidth();
        roundedRectPath(cr, local.insetBy(w / 2, w / 2), std::max(0.0, v.cornerRadius() - w / 2));
        const Color c = v.borderColor();
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        cairo_set_line_width(cr, w);
        cairo_stroke(cr);
    }

    if (mask) {
        cairo_pattern_t* content = cairo_pop_group(cr);
        cairo_push_group(cr);
        cairo_save(cr);
        cairo_translate(cr, -bounds.x(), -bounds.y());
        drawView(cr, *v.maskView());
        cairo_restore(cr);
        cairo_pattern_t* shape = cairo_pop_group(cr);
        if (alpha < 1) {
            ++g_groups;
            cairo_push_group(cr);
        }
        cairo_set_source(cr, content);
        cairo_mask(cr, shape);
        cairo_pattern_destroy(shape);
        cairo_pattern_destroy(content);
    }
    if (alpha < 1 && !direct) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

std::string number(double v)
{
    if (std::abs(v - std::round(v)) < 1e-6)
        return std::to_string(std::llround(v));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

void dump(const UIView& v, int depth, std::string& out)
{
    if (v.isHidden() || v.alpha() <= 0)
        return;
    out.append(size_t(depth) * 2, ' ');
    out += v.className();
    if (const UIViewController* c = v.viewController())
        out += " <" + c->className() + ">";
    if (v.tag() != 0)
        out += " tag=" + std::to_string(v.tag());
    Rect f = v.frame();
    out += " frame=(" + number(f.x()) + "," + number(f.y()) + "," + number(f.width()) + "," + number(f.height()) + ")";
    if (v.alpha() < 1)
        out += " alpha=" + number(v.alpha());
    v.describe(out);
    out += '\n';
    for (auto& child : v.subviews())
        dump(*child, depth + 1, out);
}

} // namespace

uint64_t groupsPushed() { return g_groups; }

void drawInto(cairo_t* cr, UIView& view)
{
    UIKIT_ASSERT_MAIN();
    view.layoutIfNeeded();
    cairo_save(cr);
    // The view itself is drawn at the origin, wherever its own frame is.
    Rect f = view.presentationFrame();
    cairo_translate(cr, -f.x(), -f.y());
    drawView(cr, view);
    cairo_restore(cr);
}

void drawInto(cairo_t* cr, UIView& view, const DrawFilter& filter)
{
    UIKIT_ASSERT_MAIN();
    view.layoutIfNeeded();
    cairo_save(cr);
    Rect f = view.presentationFrame();
    cairo_translate(cr, -f.x(), -f.y());
    drawView(cr, view, &filter);
    cairo_restore(cr);
}

platform::Image renderImage(UIView& view, double scale)
{
    UIKIT_ASSERT_MAIN();
    view.layoutIfNeeded();
    const int w = std::max(0, int(std::ceil(view.bounds().width() * scale)));
    const int h = std::max(0, int(std::ceil(view.bounds().height() * scale)));
    platform::Image image(w, h);
    if (w == 0 || h == 0)
        return image;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    // A window on screen is seen with the windows of higher levels over it
    // (alerts over the key window). The key window stands for the screen:
    // its drawing is every window the screen shows, those below it too (the
    // screen under a popup's window, which is key). Frames of windows are
    // screen points.
    auto* window = dynamic_cast<UIWindow*>(&view);
    std::vector<UIWindow*> seen;
    if (window) {
        auto& app = UIApplication::sharedApplication();
        seen = app.visibleWindows();
        if (std::find(seen.begin(), seen.end(), window) == seen.end())
            seen.clear();
        else if (window != app.keyWindow())
            std::erase_if(seen, [&](UIWindow* w) { return w != window && w->windowLevel() <= window->windowLevel(); });
    }
    if (seen.empty()) {
        drawInto(cr, view);
    } else {
        Rect f = view.presentationFrame();
        cairo_translate(cr, -f.x(), -f.y());
        for (UIWindow* w : seen) {
            w->layoutIfNeeded();
            drawView(cr, *w);
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            uint32_t px = row[x];
            uint8_t a = uint8_t(px >> 24);
            platform::Image::Pixel p;
            p.a = a;
            if (a) {
                p.r = uint8_t((((px >> 16) & 0xFF) * 255 + a / 2) / a);
                p.g = uint8_t((((px >> 8) & 0xFF) * 255 + a / 2) / a);
                p.b = uint8_t(((px & 0xFF) * 255 + a / 2) / a);
            }
            image.setPixel(x, y, p);
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

bool renderPng(UIView& view, const std::filesystem::path& path) { return renderImage(view).writePng(path); }

std::string dumpTree(const UIView& view)
{
    // Shown as the user would see it: views placed by constraints or by
    // pending layouts are where the next drawing puts them.
    UIKIT_ASSERT_MAIN();
    const_cast<UIView&>(view).layoutIfNeeded();
    std::string out;
    dump(view, 0, out);
    return out;
}

} // namespace ui
