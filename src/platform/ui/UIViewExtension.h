// Single parts of a view's frame and centre read and written on their own,
// as every screen lays its views out. Main thread only, like the views.
#pragma once

#include "platform/ui/UIView.h"

namespace Extension {

inline double x(const ui::UIView& v) { return v.frame().x(); }
inline double y(const ui::UIView& v) { return v.frame().y(); }
inline double width(const ui::UIView& v) { return v.frame().width(); }
inline double height(const ui::UIView& v) { return v.frame().height(); }
inline ui::Size size(const ui::UIView& v) { return v.frame().size; }
inline ui::Point origin(const ui::UIView& v) { return v.frame().origin; }
inline double centerX(const ui::UIView& v) { return v.center().x; }
inline double centerY(const ui::UIView& v) { return v.center().y; }

void setX(ui::UIView& v, double x);
void setY(ui::UIView& v, double y);
// A NaN width is ignored: the frame stays as it was.
void setWidth(ui::UIView& v, double width);
void setHeight(ui::UIView& v, double height);
void setSize(ui::UIView& v, ui::Size size);
void setOrigin(ui::UIView& v, ui::Point origin);
void setCenterX(ui::UIView& v, double x);
void setCenterY(ui::UIView& v, double y);

} // namespace Extension
