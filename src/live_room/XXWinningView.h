// The award banner of lucky gifts: a pink pill with one line for a multiple
// from 1 to 499 ("恭喜!<name>中<m>倍大奖", or the streak's "连中<t>次"), and
// for 500 and more a picture banner with the winner's name and the multiple
// that slides in from the left, pulses its light and slides out 5.0 s after
// it was built. The overlay's lanes make, update and place it. Main thread
// only. The big banner writes with the outlined UIXLabel.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

#include <nlohmann/json.hpp>

#include <memory>

class VMGiftMessagetItem;

class XXWinningView : public ui::UIView {
public:
    static constexpr int64_t kBigMultiple = 500;
    static constexpr std::chrono::milliseconds kBigLife{5000};

    // The data is kept for whoever reads it; the banner is built by the calls below.
    XXWinningView(ui::Rect frame, nlohmann::json data);
    ~XXWinningView() override;
    std::string className() const override { return "XXWinningView"; }

    // The small or the big banner by the multiple; a multiple of 0 or less builds nothing.
    void buildLayoutWithData(const nlohmann::json& data);
    // The small banner from the item's first award, when its multiple is below 500.
    void buildLayoutWithItemData(const std::shared_ptr<VMGiftMessagetItem>& item);
    // A small banner rewritten for a new award (multiple 499 or less).
    void updateWithData(const nlohmann::json& data);
    void updateWithItemData(const std::shared_ptr<VMGiftMessagetItem>& item);
    // Slides the banner out to the left and removes it.
    void dismiss();
    // Drops a big banner's pending dismissal (the room is being released).
    void cancelDismiss();

    const nlohmann::json& data() const { return m_data; }
    ui::UILabel* label() const { return _label.get(); }
    ui::UILabel* numLabel() const { return _numLabel.get(); }
    ui::UIImageView* lightView() const { return m_light.get(); }
    bool isBig() const { return m_big; }

    static int64_t multipleOf(const nlohmann::json& award);
    // The small banner's text of an award dictionary.
    static std::string smallText(const nlohmann::json& award);

private:
    void buildSmall(const std::string& text, bool screenLimit);
    void buildBig(const nlohmann::json& data);
    void applyWidth(const std::string& text);

    nlohmann::json m_data;
    bool m_big = false;
    std::shared_ptr<ui::UILabel> _label;
    std::shared_ptr<ui::UILabel> _numLabel;
    std::shared_ptr<ui::UIImageView> m_light;
    // Last, so it goes first: the banner's own dismissal ends with it and
    // with the session it was shown in.
    platform::CallbackScope m_scope;
};
