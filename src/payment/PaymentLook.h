// The look the recharge and withdrawal screens share: the accent and grey
// tones, hairlines, the full-width action button, the white 45-point rows
// and the underlined grey link label. Free functions; main thread only.
#pragma once

#include "platform/Font.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>

namespace PaymentLook {

inline ui::Color accent() { return ui::rgb(216, 61, 255); }
inline ui::Color background() { return ui::rgb(244, 244, 244); }
inline ui::Color lineColour() { return ui::rgb(199, 199, 199); }
inline ui::Color titleColour() { return ui::rgb(44, 47, 49); }
inline ui::Color secondaryColour() { return ui::rgb(171, 174, 179); }
inline ui::Color linkColour() { return ui::rgb(153, 153, 153); }

constexpr double kRowHeight = 45;
constexpr double kRowsTop = 55;

// A hairline of that frame and colour added to parent.
std::shared_ptr<ui::UIView> addLine(ui::UIView& parent, ui::Rect frame, ui::Color colour = lineColour());
// Accent background, white title, corner radius 2, 20 in from both sides of
// a view width wide, at y, 45 high; action on touch-up.
std::shared_ptr<ui::UIButton> actionButton(const std::string& title, double width, double y,
                                           std::function<void()> action);
// An underlined grey text in font size, as wide as the text needs at height
// 10 and as high as the font with its underline, centred on centreX with its
// top at y; a tap sends action.
std::shared_ptr<ui::UILabel> linkLabel(const std::string& text, double size, double centreX, double y,
                                       std::function<void()> action);
// A label of that frame, font, colour and alignment.
std::shared_ptr<ui::UILabel> label(ui::Rect frame, const std::string& text, platform::Font font, ui::Color colour,
                                   platform::TextAlignment alignment = platform::TextAlignment::Left);

} // namespace PaymentLook
