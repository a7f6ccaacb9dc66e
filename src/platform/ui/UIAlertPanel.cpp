/*
 * Builds the dimmed full-screen view and white panel shared by alerts and action sheets. The
 * constructor does all the layout once, running y down from the title through the message to the
 * buttons, and places the panel when its height is known. A tap passes the button's index in the
 * given titles to onButton; closing the panel is left to the owner.
 */
#include "platform/ui/UIAlertPanel.h"

#include "platform/ReadableText.h"
#include "platform/ui/UILabel.h"

namespace ui {

UIAlertPanel::UIAlertPanel(const std::string& title, const std::string& message,
                           const std::vector<std::string>& buttons, bool sheet, std::function<void(size_t)> onButton)
    : UIView(mainScreenBounds())
{
    setBackgroundColor(Color{0, 0, 0, 0.4});
    const Rect screen = mainScreenBounds();
    const double width = sheet ? screen.width() - 16 : 270;
    // Height 0 for now: it depends on the labels and buttons laid out below.
    auto panel = make<UIView>(Rect(0, 0, width, 0));
    panel->setBackgroundColor(whiteColor());
    panel->setCornerRadius(12);
    panel->setClipsToBounds(true);
    double y = 16;
    // A title or message from a server may be megabytes: the panel shows what
    // a person reads, and measures no more.
    auto addLabel = [&](const std::string& text, platform::Font font, size_t characters, size_t lines) {
        // An empty text takes no room, not even the gap after it.
        if (text.empty())
            return;
        auto label = make<UILabel>();
        label->setText(platform::readableText(text, characters, lines));
        label->setFont(font);
        label->setNumberOfLines(0);
        label->setTextAlignment(platform::TextAlignment::Center);
        Size s = label->sizeThatFits(Size{width - 32, 0});
        label->setFrame(Rect(16, y, width - 32, s.height));
        panel->addSubview(label);
        y += s.height + 6;
    };
    addLabel(title, platform::Font::boldSystemFont(17), kMaxTitleCharacters, kMaxTitleLines);
    addLabel(message, platform::Font::systemFont(13), kMaxMessageCharacters, kMaxMessageLines);
    y += 10;
    // Only an alert with exactly two buttons puts them in one row: at width 270 they sit at x 0
    // and 135. Otherwise they stack, 44 points each.
    const bool sideBySide = !sheet && buttons.size() == 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto button = make<UIButton>();
        button->setTitle(buttons[i], ControlStateNormal);
        button->setTitleColor(rgb(0, 122, 255), ControlStateNormal);
        button->titleLabel().setFont(platform::Font::systemFont(17));
        if (sideBySide)
            button->setFrame(Rect(double(i) * width / 2, y, width / 2, 44));
        else
            button->setFrame(Rect(0, y + double(i) * 44, width, 44));
        button->setBorderWidth(0.5);
        button->setBorderColor(rgb(219, 219, 224));
        button->addTarget(this, [onButton, i](UIControl&) { onButton(i); }, ControlEventTouchUpInside);
        panel->addSubview(button);
        // Kept in the order of the titles, so a position in m_buttons is the index onButton gets.
        m_buttons.push_back(button);
    }
    // With a title 20 high and no message, y is 16 + 20 + 6 + 10 = 52: two buttons in a row give
    // 96, three stacked give 184.
    double height = y + (sideBySide ? 44 : 44 * double(buttons.size()));
    // A sheet stands 8 points off the sides and bottom, matching the 16 taken from its width; an
    // alert is centred.
    if (sheet)
        panel->setFrame(Rect(8, screen.height() - height - 8, width, height));
    else
        panel->setFrame(Rect((screen.width() - width) / 2, (screen.height() - height) / 2, width, height));
    addSubview(panel);
}

} // namespace ui
