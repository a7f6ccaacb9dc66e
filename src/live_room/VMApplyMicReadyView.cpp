/*
 * Shows a sheet at the bottom of a dimmed full screen that asks the user to go on a mic or leave
 * it. zovuWithType() stores the kind, builds the panel below the screen and slides it up. The
 * upper button answers through _onClick and closes; cancel, a tap outside and the end of the
 * countdown close without an answer. All these ways out meet in dismiss(), which stops the timer,
 * slides the panel down and removes the view.
 */
#include "live_room/VMApplyMicReadyView.h"

#include "platform/Font.h"
#include "platform/ui/UIImage.h"

#include <cstdio>

VMApplyMicReadyView::VMApplyMicReadyView() : ui::UIView(ui::mainScreenBounds())
{
    buildLayout();
}

void VMApplyMicReadyView::buildLayout()
{
    setBackgroundColor(ui::Color{0, 0, 0, 0.4});
    setUserInteractionEnabled(true);
    _total = kCountdown;
}

void VMApplyMicReadyView::touchesEnded(ui::Point p)
{
    // A tap on the dimmed area (the panel's buttons take their own touches).
    if (_centerView && _centerView->frame().contains(p))
        return;
    dismiss();
}

void VMApplyMicReadyView::zovuWithType(int32_t type)
{
    // Must come before centerView(), which reads the type while building. The panel is built once,
    // so a later type doesn't change its buttons.
    _iCtrlType = type;
    centerView();
    const double W = bounds().width(), H = bounds().height();
    const auto panel = _centerView;
    ui::UIView::animate(kSlideSeconds, [panel, W, H] { panel->setFrame(ui::Rect(0, H - kPanelHeight, W, kPanelHeight)); });
}

const std::shared_ptr<ui::UIView>& VMApplyMicReadyView::centerView()
{
    if (_centerView)
        return _centerView;
    const double W = bounds().width(), H = bounds().height();
    _centerView = ui::make<ui::UIView>(ui::Rect(0, H, W, kPanelHeight));
    _centerView->setBackgroundColor(ui::Color{1, 1, 1, 0.9});
    addSubview(_centerView);

    auto line = ui::make<ui::UIView>(ui::Rect(0, kButtonHeight, W, 0.5));
    line->setBackgroundColor(ui::rgb(210, 208, 207));
    _centerView->addSubview(line);

    // Type 2 is the leaving sheet; any other value gives the joining one. Only the latter keeps
    // _cancelBtn, so doCount() rewrites no title on a leaving sheet.
    const bool leaving = _iCtrlType == 2;
    _upperBtn = ui::make<ui::UIButton>(ui::Rect(0, 0, W, kButtonHeight));
    _upperBtn->setTitleColor(ui::rgb(227, 159, 28), ui::ControlStateNormal);
    if (leaving) {
        _upperBtn->setTitle("确定下麦", ui::ControlStateNormal);
        _upperBtn->addTarget(this, [this](ui::UIControl&) { doGiveupMic(); }, ui::ControlEventTouchUpInside);
    } else {
        _upperBtn->setImage(ui::UIImage::imageNamed("miclist_btn"), ui::ControlStateNormal);
        _upperBtn->setTitle("开始上麦", ui::ControlStateNormal);
        _upperBtn->titleLabel().setFont(platform::Font::systemFont(12));
        _upperBtn->setTitleEdgeInsets(ui::EdgeInsets{0, 5, 0, 0});
        _upperBtn->addTarget(this, [this](ui::UIControl&) { doApplyMic(); }, ui::ControlEventTouchUpInside);
    }
    _centerView->addSubview(_upperBtn);

    auto cancel = ui::make<ui::UIButton>(ui::Rect(0, kButtonHeight, W, kButtonHeight));
    cancel->setTitle("取消", ui::ControlStateNormal);
    cancel->setTitleColor(ui::rgb(153, 153, 153), ui::ControlStateNormal);
    if (!leaving)
        cancel->titleLabel().setFont(platform::Font::systemFont(12));
    cancel->addTarget(this, [this](ui::UIControl&) { dismiss(); }, ui::ControlEventTouchUpInside);
    _centerView->addSubview(cancel);
    if (!leaving)
        _cancelBtn = cancel;
    return _centerView;
}

void VMApplyMicReadyView::confirm()
{
    // A sheet whose opener set no answer still closes.
    if (_onClick)
        _onClick(true);
    dismiss();
}

void VMApplyMicReadyView::doApplyMic()
{
    confirm();
}

void VMApplyMicReadyView::doGiveupMic()
{
    confirm();
}

void VMApplyMicReadyView::dismiss()
{
    // A second tap during the slide must not start another one. Nothing here resets the flag, so a
    // sheet serves once.
    if (_dismissing)
        return;
    _dismissing = true;
    if (_timer != 0) {
        platform::MainLoop::main().cancel(_timer);
        _timer = 0;
    }
    const double W = bounds().width(), H = bounds().height();
    // Goes through the getter, so a dismissal before zovuWithType() still has a panel to animate.
    const auto panel = centerView();
    ui::UIView::animate(kSlideSeconds, [panel, W, H] { panel->setFrame(ui::Rect(0, H, W, kPanelHeight)); },
                        m_scope.bind([this](bool) { removeFromSuperview(); }));
}

// One tick of the countdown: from 3, the ticks show 2s and 1s, and the third shows 0s, cancels the
// timer and closes.
void VMApplyMicReadyView::doCount()
{
    --_total;
    if (_total > 0) {
        if (_cancelBtn) {
            char title[32];
            std::snprintf(title, sizeof title, "放弃 %ds", _total);
            _cancelBtn->setTitle(title, ui::ControlStateNormal);
        }
        return;
    }
    if (_cancelBtn)
        _cancelBtn->setTitle("放弃 0s", ui::ControlStateNormal);
    if (_timer != 0) {
        platform::MainLoop::main().cancel(_timer);
        _timer = 0;
    }
    dismiss();
}
