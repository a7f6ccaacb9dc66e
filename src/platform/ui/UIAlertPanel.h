// The look shared by alerts and action sheets: a dimmed full-screen view
// with a white panel holding the title, the message and one button per
// choice (a sheet's panel rests on the bottom edge). Built by
// UIAlertController and UIAlertView. Main thread only.
#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <string>
#include <vector>

namespace ui {

class UIAlertPanel : public UIView {
public:
    // The title and the message are cut to these many characters and lines.
    static constexpr size_t kMaxTitleCharacters = 100;
    static constexpr size_t kMaxTitleLines = 3;
    static constexpr size_t kMaxMessageCharacters = 500;
    static constexpr size_t kMaxMessageLines = 10;

    UIAlertPanel(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                 bool sheet, std::function<void(size_t)> onButton);
    std::string className() const override { return "UIAlertPanel"; }
    const std::vector<std::shared_ptr<UIButton>>& buttons() const { return m_buttons; }

private:
    std::vector<std::shared_ptr<UIButton>> m_buttons;
};

} // namespace ui
