// The three-tab header of the home screen's navigation bar ("热门", "关注",
// "最新") over a short sliding underline. A tap on another tab tells the
// delegate which page to show; the owner slides the underline continuously
// with moveBottom while the pages are swiped. Always 200 x 51 points. Main
// thread only.
#pragma once

#include "home/MesTabDelegate.h"
#include "platform/CallbackScope.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class MesTabView : public ui::UIView {
public:
    static constexpr double kWidth = 200;
    static constexpr double kHeight = 51;
    static constexpr double kTabWidth = 72.5;

    // Keeps the frame's origin; the size is always 200 x 51. No tabs.
    explicit MesTabView(ui::Rect frame);
    // The header with its tabs; no titles means "热门", "关注", "最新", and
    // a list shorter than three is completed from those.
    MesTabView(ui::Rect frame, MesTabDelegate* delegate, std::vector<std::string> titles = {});
    std::string className() const override { return "MesTabView"; }

    // Places the underline at a possibly fractional tab index and highlights
    // the tab under its whole part; no title colour is set before the first
    // call.
    void moveBottom(double index);
    // The action of every tab on touch up inside.
    void doClick(ui::UIButton& button);

    MesTabDelegate* delegate() const { return _delegate; }
    void setDelegate(MesTabDelegate* delegate) { _delegate = delegate; }
    int64_t currentIndex() const { return _currentIndex; }
    void setCurrentIndex(int64_t index) { _currentIndex = index; }

private:
    // x of the first tab: the three tabs are centred, so it is negative.
    double firstTabX() const;
    void colourTitles(int64_t highlighted);

    int _page = 3;
    int64_t _currentIndex = 0;
    MesTabDelegate* _delegate = nullptr;
    std::shared_ptr<ui::UIImageView> bottomView;
    std::vector<std::shared_ptr<ui::UIButton>> m_tabs;
    // Last, so it goes first: the titles recolour after the slide only while the bar lives.
    platform::CallbackScope m_scope;
};
