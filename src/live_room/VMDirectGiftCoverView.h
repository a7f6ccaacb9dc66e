// The room's gift panel: a 258-point sheet at the bottom of the screen with
// the gifts of the catalogue's first real category in pages of eight, a count
// that steps along 1, 11, 66, 188, 520, 1314, 9999 on repeated taps, the
// balance with the recharge link, and the send button. It checks balance and
// target and hands the gift to the room screen, which sends it. The overlay
// opens and closes it; closing stops its 0.1 s tick. Main thread only.
#pragma once

#include "live_room/XXProgressView.h"
#include "platform/CallbackScope.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIPageControl.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VMDirectSeedingCtrl;
class VMGiftItem;

class VMDirectGiftCoverView : public ui::UIView, public ui::UIScrollViewDelegate {
public:
    static constexpr double kHeight = 258;
    static constexpr double kContentHeight = 208;
    static constexpr size_t kPerPage = 8;
    static constexpr std::chrono::milliseconds kTick{100};
    static constexpr int64_t kSelectionTag = 1122121;
    static constexpr int64_t kBadgeTag = 13580;
    static constexpr int64_t kBadgeLabelTag = 13579;

    VMDirectGiftCoverView();
    ~VMDirectGiftCoverView() override;
    std::string className() const override { return "VMDirectGiftCoverView"; }

    VMDirectSeedingCtrl* controller() const { return m_controller; }
    // Also installs the balance refresh on the room screen.
    void setController(VMDirectSeedingCtrl* controller);
    const std::shared_ptr<ui::UIView>& contentView();
    const std::shared_ptr<ui::UIView>& bottomView();
    const std::shared_ptr<ui::UIView>& countdownBtn();
    // The gift last handed to the room screen for sending; null before the first.
    const std::shared_ptr<VMGiftItem>& currentGiftItem() const { return _outCurrentGiftItem; }
    void makeData(const std::string& balance, int64_t change);
    // Ends the tick; the overlay calls it when it closes the panel.
    void stopTick();

    void doSendGift();
    void doRecharge();

    // What tests read.
    const std::vector<std::shared_ptr<VMGiftItem>>& dataArray() const { return _dataArray; }
    const std::vector<std::shared_ptr<ui::UIView>>& viewArray() const { return _viewArray; }
    const std::shared_ptr<VMGiftItem>& selectedGift() const { return m_selected; }
    int64_t pageNum() const { return _pageNum; }
    ui::UIScrollView* scrollView() const { return _scrollView.get(); }
    ui::UIPageControl* pageControl() const { return _control.get(); }
    ui::UILabel* moneyLabel() const { return _moneyLabel.get(); }
    ui::UILabel* toUserLabel() const { return _toUserLabel.get(); }
    ui::UIButton* rechargeBtn() const { return _rechargeBtn.get(); }
    ui::UIButton* submitBtn() const { return _submitBtn.get(); }
    bool ticking() const { return m_tick != 0; }

    void scrollViewDidEndDecelerating(ui::UIScrollView& scrollView) override;
    void layoutSubviews() override;

private:
    void layout();
    void buildPages();
    void doFaceClick(size_t index);
    void decorate(ui::UIView& cell, size_t index);
    void refreshTarget();
    void makeTime();
    void resumeSubmitBtn();

    VMDirectSeedingCtrl* m_controller = nullptr;
    std::vector<std::shared_ptr<VMGiftItem>> _dataArray;
    int64_t _pageNum = 0;
    std::vector<std::shared_ptr<ui::UIView>> _viewArray;
    std::shared_ptr<VMGiftItem> m_selected;
    int32_t _currentCount = 1;
    std::shared_ptr<VMGiftItem> _outCurrentGiftItem;
    std::shared_ptr<ui::UIView> _contentView;
    std::shared_ptr<ui::UIView> _toUserView;
    std::shared_ptr<ui::UILabel> _toUserLabel;
    std::shared_ptr<ui::UIScrollView> _scrollView;
    std::shared_ptr<ui::UIView> _bottomView;
    std::shared_ptr<ui::UIPageControl> _control;
    std::shared_ptr<ui::UILabel> _moneyLabel;
    std::shared_ptr<ui::UIButton> _rechargeBtn;
    std::shared_ptr<ui::UIButton> _submitBtn;
    std::shared_ptr<ui::UIView> _countdownBtn;
    std::shared_ptr<ui::UILabel> _countDownLabel;
    std::shared_ptr<XXProgressView> _progressView;
    platform::MainLoop::Handle m_tick = 0;
    // Last, so it goes first: the countdown ends with the panel and with the
    // session it was opened in.
    platform::CallbackScope m_scope;
};
