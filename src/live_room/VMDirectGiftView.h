// One gift banner of the room: the sender's avatar, "A送给B", the count and
// gift, the gift's picture standing out of the strip and a pink combo count
// that pops when the same sender sends the same gift again. The room screen
// places, ages, retires and reuses the banners; this class is one banner.
// Main thread only.
#pragma once

#include "live_room/XXLabel.h"
#include "platform/CallbackScope.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>

class VMGiftMessagetItem;

class VMDirectGiftView : public ui::UIView {
public:
    static constexpr double kWidth = 260;
    static constexpr double kHeight = 40;
    static constexpr int kContentWidth = 213;
    static constexpr double kNameWindow = 120;
    static constexpr double kPopScale = 2.5;
    static constexpr double kPopSeconds = 0.3;

    explicit VMDirectGiftView(ui::Rect frame);
    std::string className() const override { return "VMDirectGiftView"; }

    const std::shared_ptr<VMGiftMessagetItem>& item() const { return m_item; }
    void setItem(const std::shared_ptr<VMGiftMessagetItem>& item);
    int32_t wight() const { return m_wight; }
    void setWight(int32_t wight) { m_wight = wight; }
    int32_t index() const { return m_index; }
    void setIndex(int32_t index) { m_index = index; }
    const std::shared_ptr<ui::UIView>& contentView();
    void setContentView(std::shared_ptr<ui::UIView> view) { m_contentView = std::move(view); }

    void fire();
    void reNeedFire();
    void reSize();
    void startAnimationIfNeeded();
    void nilToName();

    // What tests read.
    ui::UILabel* nameLabel() const { return _nameLabel.get(); }
    ui::UILabel* gftLabel() const { return _gftLabel.get(); }
    XXLabel* xLabel() const { return _xLabel.get(); }
    ui::UIImageView* giftImageView() const { return _giftImageView.get(); }
    ui::UIButton* headButton() const { return _headButton.get(); }
    int pops() const { return m_pops; }

private:
    void reFire();
    int64_t shownCount() const;

    std::shared_ptr<VMGiftMessagetItem> m_item;
    int32_t m_wight = 0;
    int32_t m_index = 0;
    std::shared_ptr<ui::UIView> m_contentView;
    std::shared_ptr<ui::UIButton> _headButton;
    std::shared_ptr<ui::UIView> _nameBgView;
    std::shared_ptr<ui::UILabel> _nameLabel;
    std::shared_ptr<ui::UILabel> _gftLabel;
    std::shared_ptr<ui::UIImageView> _giftImageView;
    std::shared_ptr<XXLabel> _xLabel;
    int iContentWidth = kContentWidth;
    bool _isNeedFire = false;
    bool _isMany = false;
    int m_pops = 0;

    // Last: the count's pop ends reach the banner only while it lives.
    platform::CallbackScope m_scope;
};
