// The overlay's tools: the mute and settings buttons of a broadcasting
// anchor (or a user speaking on a mic), and the tools panel the settings
// button opens over itself: flash, camera flip, beauty filter and the song
// list.
#include "live_room/VMDirectCoverView.h"

#include "live_room/LiveRoomServices.h"
#include "live_room/XXAPMOpener.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/ToastCenter.h"

namespace {

// Rows of the tools panel: with a pitch of 34 the four items start at 12, 46, 80 and 114, and the
// last one ends at 136.
constexpr double kItemTop = 12;
constexpr double kItemPitch = 34;
constexpr double kItemHeight = 22;
constexpr double kPictureLeft = 15;
constexpr double kLabelLeft = 51;
constexpr double kLabelWidth = 50;
constexpr double kPanelLift = 6;      // the panel's bottom edge sits this far above the bottom bar's buttons
constexpr double kToolsDuration = 0.3;

// These values are at once the positions in the items table of zovuToolsView(), the offsets in the
// items' tags and the cases of doPhotoToolsClick(). A new or moved tool has to change in all of
// them together.
enum ToolItem : int64_t { kFlash = 0, kFlip = 1, kBeauty = 2, kMusic = 3, kItemCount = 4 };

// The text names what a tap would do, not the present state, so it reads as "turn off" while the
// flash is on.
void showFlash(ui::UIButton* button, ui::UILabel* label, bool on)
{
    if (button)
        button->setImage(ui::UIImage::imageNamed(on ? "room_flash_on" : "room_flash_off"), ui::ControlStateNormal);
    if (label)
        label->setText(on ? "关闪光" : "开闪光");
}

} // namespace

// The open panel, or null when it is closed. The search can match the overlay itself, and that
// must not be taken for the panel.
ui::UIView* VMDirectCoverView::toolsPanel()
{
    ui::UIView* panel = viewWithTag(ui::stringTag("tools"));
    return panel == this ? nullptr : panel;
}

void VMDirectCoverView::doToolsClick(ui::UIButton& button)
{
    if (!m_controller || !m_controller->isLoginRoomSuc())
        return;
    // The buttons are told apart by their distance from the base tag: 0 is mute, 1 is settings,
    // anything else is ignored.
    const int64_t tag = button.tag() - ui::stringTag("toolsBtn");
    if (tag == 0) {
        auto& services = LiveRoomServices::shared();
        // The state is kept in the services, not in the button, so the new value is worked out
        // from there and the picture follows it.
        const bool mute = !services.isNoAudio();
        services.setNoAudio(mute);
        button.setImage(ui::UIImage::imageNamed(mute ? "room_voice_on" : "room_voice_off"), ui::ControlStateNormal);
    } else if (tag == 1) {
        zovuToolsView(button);
    }
}

void VMDirectCoverView::zovuToolsView(ui::UIButton& b)
{
    if (!m_controller || !m_controller->isLoginRoomSuc() || !_toolsView || !_bottomView)
        return;
    // Centred over the settings button, its bottom edge just above the bar.
    const double left = b.superview() == _toolsView.get() ? _toolsView->frame().x() + b.frame().x()
                                                          : (_settingBtn ? _settingBtn->frame().x() : b.frame().x());
    // A button inside _toolsView has its frame in that view's coordinates, so the view's own x was
    // added to it above. Half the panel's width off and half the button's on centres one over the
    // other: left 300, a button 30 wide and a panel of 100 give x 265.
    const double x = left - kToolsPanelWidth / 2 + b.frame().width() / 2;
    const double y = _toolsView->frame().y() + _bottomView->frame().y() - kPanelLift;
    // The settings button toggles: with the panel open the same tap folds it down to no height at
    // its bottom edge, and nothing is built.
    if (toolsPanel()) {
        collapseTools(ui::Rect(x, y, kToolsPanelWidth, 0));
        return;
    }
    b.setImage(ui::UIImage::imageNamed("room_settings_on"), ui::ControlStateNormal);
    // Starts with no height and clips its items, which the animation below then uncovers. Top and
    // height change by the same amount, so the bottom edge stays at y while the panel grows
    // upward.
    auto panel = ui::make<ui::UIView>(ui::Rect(x, y, kToolsPanelWidth, 0));
    panel->setTag(ui::stringTag("tools"));
    panel->setClipsToBounds(true);
    panel->setBackgroundPattern(ui::UIImage::imageNamed("video_toos_bg"));
    addSubview(panel);
    // What its items say (the flash, the song list) is read above it.
    ui::ToastCenter::defaultCenter().keepAbove(panel);

    auto& services = LiveRoomServices::shared();
    // Read once, for the first look of the panel. Later changes reach an open panel through
    // showFlash() and chanBeauty().
    const bool flash = services.isFlash();
    const bool beauty = services.isBeauty();
    struct Item {
        const char* picture;
        const char* text;
    };
    const Item items[kItemCount] = {
        {flash ? "room_flash_on" : "room_flash_off", flash ? "关闪光" : "开闪光"},
        {"room_turn_off", "翻转"},
        {"room_beauty_on", beauty ? "关美颜" : "开美颜"},
        {"room_music", "点歌"},
    };
    for (int64_t i = 0; i < kItemCount; ++i) {
        auto item = ui::make<ui::UIView>(ui::Rect(0, kItemTop + kItemPitch * double(i), kToolsPanelWidth, kItemHeight));
        item->setUserInteractionEnabled(true);
        item->setTag(ui::stringTag("photoToolsBtn") + i);
        // The index is captured by value, so each item reports its own number.
        item->addGestureRecognizer(
            std::make_shared<ui::UITapGestureRecognizer>([this, i](ui::UIGestureRecognizer&) { doPhotoToolsClick(i); }));
        auto picture = ui::make<ui::UIButton>(ui::Rect(kPictureLeft, 0, kItemHeight, kItemHeight));
        picture->setTag(ui::stringTag("btn"));
        picture->setImage(ui::UIImage::imageNamed(items[i].picture), ui::ControlStateNormal);
        // The item's tap takes touches on its picture too.
        picture->setUserInteractionEnabled(false);
        item->addSubview(picture);
        auto label = ui::make<ui::UILabel>(ui::Rect(kLabelLeft, 0, kLabelWidth, kItemHeight));
        label->setTag(ui::stringTag("label"));
        label->setTextColor(ui::whiteColor());
        label->setFont(platform::Font::systemFont(12));
        label->setText(items[i].text);
        item->addSubview(label);
        // Kept in fields because both the flash tap and a camera flip change them later. The
        // beauty text is looked up by its tags instead.
        if (i == kFlash) {
            _flashBtn = picture;
            _flashLabel = label;
        }
        panel->addSubview(item);
    }
    ui::UIView* open = panel.get();
    ui::UIView::animate(kToolsDuration, [open, x, y] {
        open->setFrame(ui::Rect(x, y - kToolsPanelHeight, kToolsPanelWidth, kToolsPanelHeight));
    });
}

void VMDirectCoverView::doPhotoToolsClick(int64_t index)
{
    if (!m_controller)
        return;
    VLOG_INFO("doPhotoToolsClick:%ld", long(index));
    auto& services = LiveRoomServices::shared();
    switch (index) {
    case kFlash:
        if (services.isFrontDevice()) {
            m_controller->zovuToast("前置摄像头不支持闪光灯");
            return;
        }
        services.changeFlash();
        // Read back from the services after the change, so the button shows the state they report
        // and not the one that was asked for.
        showFlash(_flashBtn.get(), _flashLabel.get(), services.isFlash());
        return;
    case kFlip:
        services.changeCaptureDevice();
        // The front camera has no flash, so turning to it shows the flash as off. Turning to the
        // back camera leaves the picture as it is.
        if (services.isFrontDevice())
            showFlash(_flashBtn.get(), _flashLabel.get(), false);
        return;
    case kBeauty:
        chanBeauty();
        return;
    case kMusic: {
        // The song list opens only while the catalogue is on offer.
        auto* navigation = m_controller->hostController().navigationController();
        if (!platform::UserDefaults::standard().boolForKey("IS_SHENHE")) {
            m_controller->zovuToast(kNoSongsToast);
            return;
        }
        if (!navigation)
            return;
        // Set after the checks, right before the push, so a tap that opens nothing leaves it
        // untouched.
        m_controller->setIsPush(true);
        XXAPMOpener::push(*navigation);
        return;
    }
    default:
        return;
    }
}

// Also works with the panel closed: the filter is switched, and without a panel there is just no
// text to change. The label is searched for inside the beauty item, since all four items use the
// same "label" tag.
void VMDirectCoverView::chanBeauty()
{
    auto& services = LiveRoomServices::shared();
    services.changeBeauty();
    const bool on = services.isBeauty();
    VLOG_INFO("beauty %s", on ? "on" : "off");
    if (ui::UIView* panel = toolsPanel())
        if (ui::UIView* item = panel->viewWithTag(ui::stringTag("photoToolsBtn") + kBeauty))
            if (auto* label = dynamic_cast<ui::UILabel*>(item->viewWithTag(ui::stringTag("label"))))
                label->setText(on ? "关美颜" : "开美颜");
}
