#include "platform/ui/UIViewExtension.h"

#include <cmath>

namespace Extension {

void setX(ui::UIView& v, double x)
{
    ui::Rect f = v.frame();
    f.origin.x = x;
    v.setFrame(f);
}

void setY(ui::UIView& v, double y)
{
    ui::Rect f = v.frame();
    f.origin.y = y;
    v.setFrame(f);
}

void setWidth(ui::UIView& v, double width)
{
    // A width computed from an empty text or a zero division must not
    // poison the frame (and every frame laid out from it).
    if (std::isnan(width))
        return;
    ui::Rect f = v.frame();
    f.size.width = width;
    v.setFrame(f);
}

void setHeight(ui::UIView& v, double height)
{
    ui::Rect f = v.frame();
    f.size.height = height;
    v.setFrame(f);
}

void setSize(ui::UIView& v, ui::Size size)
{
    ui::Rect f = v.frame();
    f.size = size;
    v.setFrame(f);
}

void setOrigin(ui::UIView& v, ui::Point origin)
{
    ui::Rect f = v.frame();
    f.origin = origin;
    v.setFrame(f);
}

void setCenterX(ui::UIView& v, double x) { v.setCenter(ui::Point{x, v.center().y}); }
void setCenterY(ui::UIView& v, double y) { v.setCenter(ui::Point{v.center().x, y}); }

} // namespace Extension
