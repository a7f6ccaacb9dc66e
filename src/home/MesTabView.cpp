/*
 * Builds three tab buttons over a sliding underline and keeps the highlighted index, the title
 * colours and the underline in step. A button's tag carries its index, so one click handler serves
 * them all. A tap on another tab records the index, tells the delegate and then moves the
 * underline; the owner feeds moveBottom with fractions while its pages are swiped. Both ways end
 * in colourTitles, and _currentIndex is what tells a new tab from a repeated tap.
 */
#include "home/MesTabView.h"

#include "platform/Log.h"

#include <cmath>

namespace {

const ui::Color kTitleColour = ui::rgb(94, 39, 116);
const ui::Color kCapColour = ui::rgb(175, 67, 216);
const std::array<const char*, 3> kDefaultTitles{"热门", "关注", "最新"};
constexpr double kCapWidth = 13;
constexpr double kUnderlineHeight = 2;

int64_t tabIndexOf(const ui::UIView& button)
{
    // Undoes the tag i * 100 + 1 given in the constructor: 1, 101 and 201 answer 0, 1 and 2.
    return (button.tag() - 1) / 100;
}

} // namespace

MesTabView::MesTabView(ui::Rect frame) : UIView(ui::Rect(frame.x(), frame.y(), kWidth, kHeight)) {}

MesTabView::MesTabView(ui::Rect frame, MesTabDelegate* delegate, std::vector<std::string> titles)
    : MesTabView(frame)
{
    _page = 3;
    _delegate = delegate;
    // The header always has three tabs; a short list would leave one untitled.
    for (size_t i = titles.size(); i < kDefaultTitles.size(); ++i)
        titles.push_back(kDefaultTitles[i]);
    const double height = bounds().height();
    for (int i = 0; i < _page; ++i) {
        auto button = ui::make<ui::UIButton>(ui::Rect(firstTabX() + i * kTabWidth, 0, kTabWidth, height));
        button->setTitle(titles[size_t(i)], ui::ControlStateNormal);
        button->titleLabel().setFont(platform::Font::systemFont(18));
        button->setTag(i * 100 + 1);
        button->addTarget(this, [this](ui::UIControl& control) { doClick(static_cast<ui::UIButton&>(control)); },
                          ui::ControlEventTouchUpInside);
        addSubview(button);
        m_tabs.push_back(button);
    }
    bottomView = ui::make<ui::UIImageView>(ui::Rect(0, height - kUnderlineHeight, kTabWidth, kUnderlineHeight));
    // Replaces the frame given at creation: in a header 51 high the bar sits at y 46, not 49.
    bottomView->setFrame(ui::Rect(0, height - 5, kTabWidth, kUnderlineHeight));
    bottomView->setBackgroundColor(ui::whiteColor());
    bottomView->setClipsToBounds(true);
    // Two caps in the bar's colour leave a white bar of 46.5 points centred
    // under the tab.
    for (double x : {0.0, kTabWidth - 8 - 5}) {
        auto cap = ui::make<ui::UIView>(ui::Rect(x, 0, kCapWidth, kUnderlineHeight));
        cap->setBackgroundColor(kCapColour);
        bottomView->addSubview(cap);
    }
    addSubview(bottomView);
}

double MesTabView::firstTabX() const
{
    // With a width of 200 this is (200 - 217.5) / 2 = -8.75, so the outer tabs reach past both
    // edges.
    return (bounds().width() - 3 * kTabWidth) / 2;
}

void MesTabView::colourTitles(int64_t highlighted)
{
    for (const auto& tab : m_tabs)
        tab->setTitleColor(tabIndexOf(*tab) == highlighted ? ui::whiteColor() : kTitleColour, ui::ControlStateNormal);
}

void MesTabView::moveBottom(double index)
{
    VLOG_DEBUG("index=%f", index);
    if (bottomView) {
        ui::Rect frame = bottomView->frame();
        frame.origin.x = index * kTabWidth + firstTabX();
        bottomView->setFrame(frame);
    }
    // The whole part decides the highlight: at 0.9 the first tab is still white, and the second
    // turns white only at 1.
    const auto whole = int64_t(std::trunc(index));
    colourTitles(whole);
    _currentIndex = whole;
}

void MesTabView::doClick(ui::UIButton& button)
{
    const int64_t index = tabIndexOf(button);
    if (index == _currentIndex) {
        button.setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
        return;
    }
    // Stored before the delegate is told, so that currentIndex already answers the new tab inside
    // changeView.
    _currentIndex = index;
    if (_delegate)
        _delegate->changeView(index);
    moveBottom(double(index));
    auto underline = bottomView;
    const double x = index * kTabWidth + firstTabX();
    ui::UIView::animate(
        0.1, 0, 0,
        [underline, x] {
            ui::Rect frame = underline->frame();
            // The underline is held by the animation itself, while the recolouring needs this view
            // and so goes through m_scope.
            frame.origin.x = x;
            underline->setFrame(frame);
        },
        m_scope.bind([this, index](bool) { colourTitles(index); }));
}
