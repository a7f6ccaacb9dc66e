// The picture a desktop window shows: windows of the kit drawn at a scale
// (pixels per point) into an offscreen frame, which is compared with the
// frame drawn before so that only the rectangles whose pixels changed need
// to reach the screen. Main thread only.
#pragma once

#include "platform/ui/UIKitBase.h"

#include <cstdint>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace ui {

class UIWindow;

class DesktopCanvas {
public:
    // A rectangle of pixels.
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Area&) const = default;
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
    // The next draw reports the whole frame (the screen lost its copy).
    void invalidate() { m_whole = true; }

    // Draws the windows, lowest first, each at its frame's place, over black
    // (what a screen shows where no view is), and answers the areas whose
    // pixels differ from the last frame drawn; empty when nothing changed.
    std::vector<Area> draw(const std::vector<UIWindow*>& windows);

    // The last frame drawn: 32-bit native-endian pixels, alpha in the top
    // byte (opaque), red, green, blue below it; rows pixelWidth() long with
    // stride() bytes from one to the next.
    const uint8_t* pixels() const;
    int stride() const;

private:
    void allocate();

    Size m_points;
    double m_scale;
    int m_width = 0;
    int m_height = 0;
    bool m_whole = true;
    cairo_surface_t* m_shown = nullptr;  // the frame drawn last
    cairo_surface_t* m_next = nullptr;   // where the next one is drawn
};

} // namespace ui
