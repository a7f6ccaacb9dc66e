/*
 * Draws and runs the controls laid over a live room's picture: the head pill with name and
 * audience count, the earnings pill, the bottom buttons and the mic list at the right edge. The
 * constructor first fixes who is looking (m_isMine) and the room kind, because the builders branch
 * on both, then builds the bars and the chat list. setRoomType later rearranges the same views for
 * kind 1 or kind 0, while setRoomInfo, setLiveZovuUserInfo, refreshUserList and refreshMoney feed
 * them data. A new name goes through startAnimationIfNeeded, which measures it and lets it stand
 * or run. releaseData ends the overlay's work before destruction.
 */
#include "live_room/VMDirectCoverView.h"

#include "app_kit/widgets/CAGradientView.h"
#include "foundation/WQSize.h"
#include "live_room/FadingMask.h"
#include "live_room/LiveRoomServices.h"
#include "live_room/VMDirectGiftCoverView.h"
#include "live_room/VMDirectShareView.h"
#include "live_room/VMFansListView.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/VMMicListView.h"
#include "live_room/VMOnMicListView.h"
#include "live_room/XXLabel.h"
#include "live_room/XXWinningView.h"
#include "model/ModelContext.h"
#include "model/VMBaseMessageItem.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/WebImage.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdio>

using live_room::fadingMask;

namespace {

const ui::Color kPillColour = ui::rgb(44, 47, 49, 0.4);
constexpr double kButtonSize = 40;
constexpr double kButtonY = -6;
constexpr double kPillX = 10;
constexpr double kPillY = 26;
// The two ends of the head pill's width. The narrow one has no room for the heart button;
// setFollow switches between them, and in kind 1 the anchor's own pill takes a width in between to
// suit his name.
constexpr double kPillNarrow = 122;
constexpr double kPillWide = 152;
// The name lane ends this far inside the narrow pill's right end, before its
// rounding (and, in the wide pill, before the heart): a name of the usual
// length then sits whole and still, in either width of the pill.
constexpr double kNameLaneEnd = kPillNarrow - 10;
constexpr double kFansWidth = 65;
// The head pill is see-through and the camera's picture under it may be
// white: its texts carry a dark outline that keeps them at 4.5:1 over any.
const ui::Color kHeadTextOutline = ui::Color{0, 0, 0, 0.7};

// The pattern has to take exactly one long long, as %lld does, since nothing checks it against the
// argument. Text beyond 63 bytes is cut by snprintf rather than written past the buffer.
std::string format(const char* pattern, long long n)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, n);
    return text;
}

// Counts UTF-16 units in UTF-8 text by skipping continuation bytes (10xxxxxx) and looking only at
// lead bytes: "a辉" is four bytes and counts 2. startAnimationIfNeeded uses the result as the
// seconds one pass of the name takes.
size_t characterCount(const std::string& text)
{
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            count += c >= 0xF0 ? 2 : 1; // characters outside the BMP count twice, as the platform counts them
    return count;
}

ui::Size imageSize(const char* name)
{
    const auto image = ui::UIImage::imageNamed(name);
    return image ? image->size() : ui::Size{};
}

// Buttons in the bar sit at kButtonY; those inside the tool holder, which is
// itself at kButtonY and clips, sit at its top (y 0) so none is cut.
std::shared_ptr<ui::UIButton> barButton(const char* image, double x, int64_t tag = 0, double y = kButtonY)
{
    auto button = ui::make<ui::UIButton>(ui::Rect(x, y, kButtonSize, kButtonSize));
    button->setCornerRadius(kButtonSize / 2);
    button->setClipsToBounds(true);
    button->setImage(ui::UIImage::imageNamed(image), ui::ControlStateNormal);
    if (tag != 0)
        button->setTag(tag);
    return button;
}

// Mask for the mic panels: opaque down to 0.8 of the height, then fading to clear at the bottom
// edge. On a panel 310 points high the first 248 stay solid and the last 62 fade, so rows run out
// softly instead of being cut.
std::shared_ptr<CAGradientView> bottomFade(ui::Rect bounds)
{
    const ui::Color black = ui::blackColor();
    return fadingMask(bounds, {black, black, black, black, ui::clearColor()}, {0.0002, 0.2, 0.5, 0.8, 0.9998},
                      ui::Point{0, 1});
}

// Base tag of the tool buttons. The mute, sound and gift buttons carry it and the settings button
// carries it plus one, in the anchor's layout as well as in the audience's.
int64_t toolsTag()
{
    return ui::stringTag("toolsBtn");
}

} // namespace

VMDirectCoverView::VMDirectCoverView(ui::Rect frame) : ui::UIView(frame)
{
    setBackgroundColor(ui::clearColor());
    // The queue is looked at before doZovuMessage runs, so the answer tells how the step found it,
    // not how it left it. waiting starts as false outside the bound part, so a step that the scope
    // no longer lets through reports that nothing waits.
    auto step = m_scope.bind([this](bool& waiting) {
        waiting = waitingLines() > 0;
        doZovuMessage();
    });
    _messageBufferTimer = std::make_unique<platform::PacedDrain>(kDrainInterval, [step] {
        bool waiting = false;
        step(waiting);
        return waiting;
    });
    // Both values must be set before topView() and bottomView() are first called, because the bars
    // are built on that call and choose their buttons and widths by them. Any non-zero room type
    // becomes 1 here.
    m_isMine = VMTempData::instance().isMine;
    m_iRoomType = VMTempData::instance().iRoomType ? 1 : 0;

    // This area is added before the bars and the chat list, so it lies beneath them and they get a
    // tap first wherever they overlap. It spans from 116 to 12 points off the right edge.
    const double sw = ui::mainScreenBounds().width();
    // Over the second mic's picture: a tap there swaps the two pictures.
    _changeMicArea = ui::make<ui::UIView>(ui::Rect(sw - 116, 289, 104, 104));
    _changeMicArea->setBackgroundColor(ui::clearColor());
    _changeMicArea->addGestureRecognizer(
        std::make_shared<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer&) { changeMainMic(); }));
    addSubview(_changeMicArea);

    addSubview(topView());
    addSubview(bottomView());
    buildChatList();

    const ui::Rect list = _tableBgView->frame();
    // The lane is placed from the chat list's frame, so buildChatList has to come first. It starts
    // 30 points above the list and is 20 high, which leaves a gap of 10 between them.
    _levelupZovuView = ui::make<XXlevelupMessageView>(ui::Rect(list.x(), list.y() - 30, list.width() + 20, 20));
    _levelupZovuView->setClipsToBounds(true);
    _levelupZovuView->setCornerRadius(2);
    const ui::Color black = ui::blackColor();
    _levelupZovuView->setMaskView(fadingMask(_levelupZovuView->bounds(), {black, black, black, black, black, ui::clearColor()},
                                             {0.0002, 0.2, 0.5, 0.8, 0.9, 0.9998}, ui::Point{1, 0}));
    addSubview(_levelupZovuView);

    registerForKeyboardNotifications();
    // The checks run from the most specific to the general, and onClick() is reached only when
    // none of them claims the tap. The 80 points match the panels: one starts at 80 and the other
    // at 62 points from the right edge, so a tap inside either is not taken as beside it. Closing
    // goes through the button's own action, so its handler stays the one place that toggles the
    // list.
    auto tap = std::make_shared<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer& recognizer) {
        // A tap on the open gift panel or a control is theirs, not the overlay's.
        const ui::Point p = recognizer.locationInView(this);
        // An open mic list closes on a tap beside it, and the tap does nothing else.
        if (_micListBkView && _micListBkView->alpha() >= 1 && _zovuMicListButton
            && p.x < ui::mainScreenBounds().width() - 80) {
            _zovuMicListButton->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
            return;
        }
        if (_giftView && _giftView->frame().contains(p))
            return;
        if (_bottomView && _bottomView->frame().contains(p))
            return;
        if (ui::UIView* tools = toolsPanel(); tools && tools->frame().contains(p))
            return;
        onClick();
    });
    // Buttons and links under the tap still take it.
    tap->setCancelsTouchesInView(false);
    addGestureRecognizer(tap);
    platform::NotificationCenter::defaultCenter().addObserver(
        "USERINFOCLICK", this, [this](const platform::Notification& note) { selectUserInterfaceType(note.userInfo); });
}

// Pending main loop calls, timers and notifications are registered under this, so they have to go
// before the object does. The table may be held elsewhere too, so its pointers back to the overlay
// are cleared. After releaseData the table pointer is already null and that part is skipped.
VMDirectCoverView::~VMDirectCoverView()
{
    auto& loop = platform::MainLoop::main();
    loop.cancelPrevious(this);
    loop.cancelTimers(this);
    unObserveKeyboard();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (_tableView) {
        _tableView->setDataSource(nullptr);
        _tableView->setTableDelegate(nullptr);
    }
}

// --- Top bar ---------------------------------------------------------------------------------

const std::shared_ptr<ui::UIView>& VMDirectCoverView::topView()
{
    // Built on the first request and then kept. releaseData drops the pointer, so a request after
    // it would build a new bar.
    if (!_topView)
        buildTopBar();
    return _topView;
}

// Everything is laid out from the pill outwards, so the pill's width is settled first. For the
// anchor it ends at 12 + 122 = 134 and the audience strip starts at 149; for a viewer it ends at
// 164 and the strip starts at 179.
void VMDirectCoverView::buildTopBar()
{
    const double w = bounds().width();
    _topView = ui::make<ui::UIView>(ui::Rect(0, 0, w, 110));

    _headBGView = ui::make<ui::UIView>(ui::Rect(12, kPillY, kPillWide, 38));
    _headBGView->setBackgroundColor(kPillColour);
    _headBGView->setCornerRadius(19);
    _headBGView->setClipsToBounds(true);
    _topView->addSubview(_headBGView);
    if (m_isMine) {
        ui::Rect f = _headBGView->frame();
        _headBGView->setFrame(ui::Rect(f.x(), f.y(), kPillNarrow, f.height()));
    }
    const ui::Rect pill = _headBGView->frame();

    _headBtn = ui::make<ui::UIButton>(ui::Rect(0, 0, 38, 38));
    _headBtn->setCornerRadius(19);
    _headBtn->setBorderWidth(1);
    _headBtn->setBorderColor(ui::whiteColor());
    _headBtn->setBackgroundColor(ui::whiteColor());
    _headBtn->setClipsToBounds(true);
    _headBGView->addSubview(_headBtn);
    _headBtn->addTarget(this, [this](ui::UIControl&) { doHeadClick(); }, ui::ControlEventTouchUpInside);
    const double headRight = _headBtn->frame().maxX();

    // The lane always ends at 112 inside the pill, whatever its start. With the 38 point head, the
    // anchor's name starts at 44 and has 68 points, a viewer's starts at 40 and has 72. The lane
    // clips, which is what hides a running name outside it.
    const double nameX = headRight + (m_isMine ? 6 : 2);
    _nameContainer = ui::make<ui::UIView>(ui::Rect(nameX, 0, kNameLaneEnd - nameX, pill.height() / 2));
    _nameContainer->setClipsToBounds(true);
    _headBGView->addSubview(_nameContainer);
    auto nameLabel = ui::make<XXLabel>(_nameContainer->bounds());
    nameLabel->setOutlineColour(kHeadTextOutline);
    _otherNameLabel = nameLabel;
    _otherNameLabel->setTextColor(ui::whiteColor());
    _otherNameLabel->setFont(Extention::pingfangMFontWithSize(12));
    _nameContainer->addSubview(_otherNameLabel);

    const ui::Rect name = _nameContainer->frame();
    // The upper half of the 38 point pill is the name's lane, so this line starts at 19 + 5 = 24
    // and ends at 34, just inside the pill.
    auto fansLabel = ui::make<XXLabel>(ui::Rect(headRight + (m_isMine ? 6 : 3), name.maxY() + 5, kFansWidth, 10));
    fansLabel->setOutlineColour(kHeadTextOutline);
    _otherFansLabel = fansLabel;
    _otherFansLabel->setTextColor(ui::whiteColor());
    _otherFansLabel->setFont(Extention::pingfangMFontWithSize(10));
    _headBGView->addSubview(_otherFansLabel);
    makeFansNumberData(0);

    if (!m_isMine) {
        const auto heart = ui::UIImage::imageNamed("flowHeart");
        const ui::Size size = heart ? heart->size() : ui::Size{};
        _otherFocusBtn = ui::make<ui::UIButton>(
            ui::Rect(pill.width() - 5 - size.width, (pill.height() - size.height) / 2, size.width, size.height));
        _otherFocusBtn->setImage(heart, ui::ControlStateNormal);
        _headBGView->addSubview(_otherFocusBtn);
        _otherFocusBtn->addTarget(this, [this](ui::UIControl&) { doFocus(); }, ui::ControlEventTouchUpInside);
    }

    _fansList = ui::make<VMFansListView>(ui::Rect(pill.maxX() + 15, kPillY, w - (pill.maxX() + 15), 38));
    _topView->addSubview(_fansList);
    // A strip that was set earlier is kept; only without one does the built-in list receive the
    // audience from refreshUserList.
    if (!m_strip)
        m_strip = _fansList.get();

    _coinBkView = ui::make<ui::UIView>(ui::Rect(10, pill.maxY() + (m_isMine ? 8 : 6), 122, 24));
    _coinBkView->setBackgroundColor(kPillColour);
    _coinBkView->setCornerRadius(12);
    _coinBkView->setClipsToBounds(true);
    _topView->addSubview(_coinBkView);
    const platform::Font captionFont = Extention::pingfangMFontWithSize(12);
    _coinCaption = ui::make<ui::UILabel>(ui::Rect(9, 0, WQSize::sizeWithFontByHeight("辉晶", captionFont, 24).width, 24));
    _coinCaption->setText("辉晶");
    _coinCaption->setTextColor(ui::rgb(235, 157, 255));
    _coinCaption->setFont(captionFont);
    _coinBkView->addSubview(_coinCaption);
    const auto arrowImage = ui::UIImage::imageNamed("gongxian_click_right");
    const ui::Size arrowSize = arrowImage ? arrowImage->size() : ui::Size{};
    auto arrow = ui::make<ui::UIImageView>(
        ui::Rect(122 - 8 - arrowSize.width, (24 - arrowSize.height) / 2, arrowSize.width, arrowSize.height));
    arrow->setImage(arrowImage);
    arrow->setTag(ui::stringTag("rightImageView"));
    _coinBkView->addSubview(arrow);
    _coinBkView->setUserInteractionEnabled(true);
    _coinBkView->addGestureRecognizer(
        std::make_shared<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer&) { doZovuAcceptGiftListCtrl(); }));
    const ui::Rect caption = _coinCaption->frame();
    _mineMoneyLabel = ui::make<ui::UILabel>(
        ui::Rect(caption.maxX() + 6, 0, arrow->frame().x() - caption.width() - 5, 24));
    _mineMoneyLabel->setTextColor(ui::whiteColor());
    _mineMoneyLabel->setFont(Extention::helRFontWithSize(12));
    _mineMoneyLabel->setText("0");
    _coinBkView->addSubview(_mineMoneyLabel);

    // This has to be the last step: for kind 0 buildMicPanel reads the frames of _topView and
    // _headBGView and adds labels to the bar. When the constructor gets here the bottom bar does
    // not exist yet, so setRoomType checks each button for null, and the hidden apply button
    // appears only when kind 0 is set again later.
    if (!m_isMine)
        setRoomType(m_iRoomType);
}

void VMDirectCoverView::makeFansNumberData(size_t count)
{
    if (_otherFansLabel)
        _otherFansLabel->setText(format(m_isMine ? "%lld观众" : "%lld人", static_cast<long long>(count)));
}

// --- Bottom bar ------------------------------------------------------------------------------

const std::shared_ptr<ui::UIView>& VMDirectCoverView::bottomView()
{
    if (!_bottomView)
        buildBottomBar();
    return _bottomView;
}

// The bar is 44 points high at the bottom edge, but its buttons start 6 points above it and are 40
// tall. The bar itself must therefore not clip. The text field and the line beside it start
// hidden, as the buttons occupy the same space.
void VMDirectCoverView::buildBottomBar()
{
    const double w = bounds().width();
    _bottomView = ui::make<ui::UIView>(ui::Rect(0, bounds().height() - 44, w, 44));

    _textField = ui::make<ui::UITextField>(ui::Rect(72, 7, w - 142, 30));
    _textField->setHidden(true);
    _textField->setBackgroundColor(ui::whiteColor());
    _textField->setTextColor(ui::blackColor());
    _textField->setFont(platform::Font::systemFont(16));
    _textField->setCornerRadius(4);
    _textField->setClipsToBounds(true);
    _textField->setLeftView(ui::make<ui::UIView>(ui::Rect(0, 0, 10, 10)));
    _textField->setLeftViewMode(ui::ViewMode::Always);
    _textField->setReturnKeyType(4);
    _textField->setPlaceholder("说点什么吧.....");
    _textField->setPlaceholderTextColor(ui::rgb(179, 179, 179));
    _textField->setDelegate(this);
    _textField->addTarget(this, [this](ui::UIControl&) { textFieldEditChanged(); }, ui::ControlEventEditingChanged);
    _bottomView->addSubview(_textField);

    auto line = ui::make<ui::UIView>(ui::Rect(68, 7, 0.5, 30));
    line->setHidden(true);
    line->setTag(ui::stringTag("line"));
    line->setBackgroundColor(ui::rgb(229, 229, 229));
    _bottomView->addSubview(line);

    if (m_isMine) {
        // Two 40 point buttons with 12 between them fill the 92 points of the holder exactly,
        // hence the second x of 52. It ends 64 points from the right edge, which leaves space
        // there for the close button that the controller places.
        _toolsView = ui::make<ui::UIView>(ui::Rect(w - 156, kButtonY, 92, 40));
        // The anchor's mute button is only a local and never becomes _soundBtn, so it gets its
        // action here; the loop at the end of the method reaches just the two member buttons.
        auto mute = barButton("room_voice_off", 0, toolsTag(), 0);
        mute->addTarget(this, [this, button = mute.get()](ui::UIControl&) { doToolsClick(*button); },
                        ui::ControlEventTouchUpInside);
        _toolsView->addSubview(mute);
        _settingBtn = barButton("room_settings_off", 52, toolsTag() + 1, 0);
        _toolsView->addSubview(_settingBtn);
    } else {
        _toolsView = ui::make<ui::UIView>(ui::Rect(w - 104, kButtonY, 92, 40));
        _giftBtn = barButton("room_gift_off", 0, toolsTag(), 0);
        _giftBtn->addTarget(this, [this](ui::UIControl&) { doGiftClick(); }, ui::ControlEventTouchUpInside);
        _toolsView->addSubview(_giftBtn);
    }
    _toolsView->setBackgroundColor(ui::clearColor());
    _toolsView->setClipsToBounds(true);
    _bottomView->addSubview(_toolsView);

    if (!m_isMine) {
        // 52 is the button's own 40 points plus a gap of 12 to the holder.
        _applyMicBtn = barButton("room_plus", _toolsView->frame().x() - 52);
        _applyMicBtn->setHidden(true);
        _applyMicBtn->addTarget(this, [this](ui::UIControl&) { doZovuApplyMicReadyCtrl(); },
                                ui::ControlEventTouchUpInside);
        _bottomView->addSubview(_applyMicBtn);
        // For a viewer these two start hidden at x 0. setRoomType gives them their real places and
        // shows them in kind 0 while the logged-in user is speaking.
        _settingBtn = barButton("room_settings_off", 0, toolsTag() + 1);
        _settingBtn->setHidden(true);
        _bottomView->addSubview(_settingBtn);
        _soundBtn = barButton("room_voice_off", 0, toolsTag());
        _soundBtn->setHidden(true);
        _bottomView->addSubview(_soundBtn);
    }
    // Shared by both roles: the anchor has no _soundBtn, so that entry is null and skipped. The
    // raw pointer tells doToolsClick which button was pressed, without the handler holding a
    // reference to its own button.
    for (ui::UIButton* button : {_soundBtn.get(), _settingBtn.get()})
        if (button)
            button->addTarget(this, [this, button](ui::UIControl&) { doToolsClick(*button); },
                              ui::ControlEventTouchUpInside);
    _chatBtn = barButton("room_chat_off", 12);
    _chatBtn->addTarget(this, [this](ui::UIControl&) { doZovuChat(); }, ui::ControlEventTouchUpInside);
    _bottomView->addSubview(_chatBtn);
    _fenPingBtn = barButton("room_share_off", _chatBtn->frame().maxX() + 12);
    _fenPingBtn->addTarget(this, [this](ui::UIControl&) { zovuShareView(); }, ui::ControlEventTouchUpInside);
    _bottomView->addSubview(_fenPingBtn);
}

// --- Room kinds ------------------------------------------------------------------------------

void VMDirectCoverView::setRoomType(int32_t kind)
{
    // The award chain ends here: a step still pending would run a second
    // chain beside the one the next award starts.
    platform::MainLoop::main().cancelPrevious(this, "zovuBigAwardView");
    // This runs for every value of kind. A value other than 0 or 1 is stored and ends the awards
    // too, but leaves the layout as it is.
    _bigAwardZovuIsEnd = true;
    _bigAwardList.clear();
    m_iRoomType = kind;
    const double sw = ui::mainScreenBounds().width();
    const double w = bounds().width();
    if (kind == 1) {
        setMicTime(1, 0);
        setMicTime(2, 0);
        if (_coinBkView)
            _coinBkView->setHidden(false);
        if (!m_isMine) {
            if (_settingBtn)
                _settingBtn->setHidden(true);
            // _micListBkView stands for either panel, the family strip or the mic panel, so one is
            // built only while there is none. If the mic panel came first, _onMicList can still be
            // null here, which the next check allows for.
            if (!_micListBkView)
                buildFamilyStrip();
            if (_onMicList)
                _onMicList->setParentController(roomScreen());
            const auto room = model::currentRoom();
            // The anchor pointer is copied under the room's lock and used after the lock is
            // released, so the lock is not held while views change. Without a room, an anchor or a
            // family ID of at least 1, the list button stays hidden.
            std::shared_ptr<VMUserItem> anchor;
            if (room) {
                std::scoped_lock hold(room->userListLock);
                anchor = room->anchorUserItem;
            }
            if (_zovuMicListButton)
                _zovuMicListButton->setHidden(!anchor || anchor->familyID < 1);
        }
        if (_soundBtn)
            _soundBtn->setHidden(true);
        if (_applyMicBtn)
            _applyMicBtn->setHidden(true);
        // The fans label is made after the name label, so finding it also proves that
        // _otherNameLabel is there. The lane goes back to its usual end at 112 first, since
        // startAnimationIfNeeded decides between standing and running by comparing the name with
        // the lane.
        if (_nameContainer && _otherFansLabel) {
            ui::Rect c = _nameContainer->frame();
            _nameContainer->setFrame(ui::Rect(c.x(), c.y(), kNameLaneEnd - c.x(), c.height()));
            ui::Rect n = _otherNameLabel->frame();
            _otherNameLabel->setFrame(ui::Rect(n.x(), n.y(), _nameContainer->frame().width(), n.height()));
            startAnimationIfNeeded();
        }
        if (m_controller && _fansList)
            m_controller->placeRoomNumberAtY(_fansList->frame().maxY() + 10);
    } else if (kind == 0) {
        if (_coinBkView)
            _coinBkView->setHidden(true);
        if (!_micListBkView)
            buildMicPanel();
        // buildMicPanel leaves the room name label at y 20 with a height of 0, so straight after
        // it the room number goes to 24. The panel has to be built before this line, or there is
        // no label to measure from.
        if (m_controller && _roomNameLabel)
            m_controller->placeRoomNumberAtY(_roomNameLabel->frame().maxY() + 4);
        if (_nameContainer && _otherFansLabel) {
            ui::Rect c = _nameContainer->frame();
            _nameContainer->setFrame(ui::Rect(c.x(), c.y(), kNameLaneEnd - c.x(), c.height()));
            ui::Rect n = _otherNameLabel->frame();
            _otherNameLabel->setFrame(ui::Rect(n.x(), n.y(), _nameContainer->frame().width(), n.height()));
            startAnimationIfNeeded();
        }
        if (_applyMicBtn)
            _applyMicBtn->setHidden(false);

        bool speaking = false;
        if (const auto room = model::currentRoom())
            if (const auto me = model::loggedInUser())
                speaking = room->isSpeaking(me->ID);
        // g is the gap between buttons and at both screen edges.
        double g = 12;
        if (speaking) {
            if (_settingBtn)
                _settingBtn->setHidden(false);
            if (_soundBtn)
                _soundBtn->setHidden(false);
            // While the user speaks the row holds seven buttons of 40 points, 280 in all, with
            // eight gaps around them. A width of 375 gives 95 / 8, cut to 11; a width of 320 gives
            // 5. What the cut leaves over ends up between the settings button and the apply
            // button: at 375 that gap is 18 instead of 11.
            g = double(int((sw - 280) / 8));
        } else {
            if (_settingBtn)
                _settingBtn->setHidden(true);
            if (_soundBtn)
                _soundBtn->setHidden(true);
            // The settings button has just been hidden, so an open tools panel must not stay
            // behind. It shrinks to a strip 101 wide and 0 high, centred on that button, which is
            // where the 50.5 comes from.
            if (_settingBtn && _toolsView && _bottomView) {
                const ui::Rect s = _settingBtn->frame();
                collapseTools(ui::Rect(s.x() - 50.5 + s.width() / 2, _toolsView->frame().y() + _bottomView->frame().y() - 6,
                                       101, 0));
            }
        }
        if (_chatBtn && _bottomView) {
            const double b = _chatBtn->frame().width();
            auto moveX = [](ui::UIView* view, double x) {
                if (!view)
                    return;
                ui::Rect f = view->frame();
                view->setFrame(ui::Rect(x, f.y(), f.width(), f.height()));
            };
            if (m_controller)
                m_controller->placeCloseButtonRightAt(w - g);
            // Chat, share, sound and settings are counted from the left edge, the gift holder and
            // the close button from the right. With g 12 and b 40, chat is at 12, share at 64,
            // sound at 116 and settings at 168.
            moveX(_chatBtn.get(), g);
            moveX(_fenPingBtn.get(), 2 * g + b);
            moveX(_soundBtn.get(), 3 * g + 2 * b);
            moveX(_settingBtn.get(), 4 * g + 3 * b);
            moveX(_toolsView.get(), w - 2 * g - 2 * b);
            // The apply button is placed from the holder's new x, so the holder must have been
            // moved already.
            if (_applyMicBtn && _toolsView)
                moveX(_applyMicBtn.get(), _toolsView->frame().x() - g - _applyMicBtn->frame().width());
        }
        // The code above may just have shown these buttons again. While the keyboard is up they
        // have to stay hidden, so this comes after every other change to them.
        if (_keyBoardVisble) {
            for (ui::UIView* view : {static_cast<ui::UIView*>(_settingBtn.get()), static_cast<ui::UIView*>(_soundBtn.get()),
                                     static_cast<ui::UIView*>(_applyMicBtn.get())})
                if (view)
                    view->setHidden(true);
        }
    }
    if (m_controller)
        m_controller->showRoomNumber();
}

// The strip starts fully transparent, which counts as closed: the constructor's tap handler treats
// it as open only at alpha 1. The button is added to the overlay and not to the strip, so it stays
// visible while the strip is not.
void VMDirectCoverView::buildFamilyStrip()
{
    const double sw = ui::mainScreenBounds().width();
    ++m_micPanelBuilds;
    _micListBkView = ui::make<ui::UIView>(ui::Rect(sw - 80, 100, 64, 310));
    _micListBkView->setClipsToBounds(true);
    _micListBkView->setAlpha(0);
    addSubview(_micListBkView);
    _onMicList = ui::make<VMOnMicListView>(_micListBkView->bounds());
    _micListBkView->addSubview(_onMicList);
    _micListBkView->setMaskView(bottomFade(_micListBkView->bounds()));
    const ui::Size size = imageSize("family_btn");
    _zovuMicListButton = ui::make<ui::UIButton>(ui::Rect(sw - size.width, 120, size.width, size.height));
    _zovuMicListButton->setImage(ui::UIImage::imageNamed("family_btn"), ui::ControlStateNormal);
    _zovuMicListButton->addTarget(this, [this](ui::UIControl&) { doZovuOnMicListButtonClick(); },
                                  ui::ControlEventTouchUpInside);
    addSubview(_zovuMicListButton);
}

// Called with the top bar and head pill in place, as the labels are positioned from their frames
// and go into the bar. Both labels are right-aligned and end 10 points from the bar's right end,
// the time label 10 points below the pill.
void VMDirectCoverView::buildMicPanel()
{
    const double sw = ui::mainScreenBounds().width();
    ++m_micPanelBuilds;
    const ui::Rect bar = _topView->frame();
    const ui::Rect pill = _headBGView->frame();
    // The small dark countdown gets the combo count's light outline, so that
    // it reads over a dark picture as well as over a bright one.
    _timeLabel = ui::make<XXLabel>(ui::Rect(bar.x() + bar.width() - 160, pill.maxY() + 10, 150, 12));
    _timeLabel->setFont(platform::Font{"Georgia", {}, 8, true, 0});
    _timeLabel->setTextColor(ui::rgb(55, 55, 55));
    _timeLabel->setTextAlignment(platform::TextAlignment::Right);
    _topView->addSubview(_timeLabel);
    _roomNameLabel = ui::make<ui::UILabel>(ui::Rect(_timeLabel->frame().x(), 20, 150, 12));
    _roomNameLabel->setTextColor(ui::withAlpha(ui::whiteColor(), 0.6));
    _roomNameLabel->setFont(platform::Font::boldSystemFont(10));
    _roomNameLabel->setTextAlignment(platform::TextAlignment::Right);
    _topView->addSubview(_roomNameLabel);
    ui::Rect r = _roomNameLabel->frame();
    // An empty room name takes no height, so that the room number placed below it moves up.
    _roomNameLabel->setFrame(ui::Rect(r.x(), r.y(), r.width(), 0));
    setMicTime(1, 0);
    _roomNameLabel->setText("");
    if (m_controller)
        m_controller->setRoomNumberText("");

    _micListBkView = ui::make<ui::UIView>(ui::Rect(sw - 62, 111, 50, 310));
    _micListBkView->setClipsToBounds(true);
    _micListBkView->setAlpha(0);
    addSubview(_micListBkView);
    _micList = ui::make<VMMicListView>(_micListBkView->bounds());
    _micList->setParentController(hostController());
    _micListBkView->addSubview(_micList);
    _micListBkView->setMaskView(bottomFade(_micListBkView->bounds()));
    const ui::Size size = imageSize("orderMicListOnOffButton");
    _zovuMicListButton = ui::make<ui::UIButton>(ui::Rect(sw - 12 - size.width, 195, size.width, size.height));
    _zovuMicListButton->setImage(ui::UIImage::imageNamed("orderMicListOnOffButton"), ui::ControlStateNormal);
    _zovuMicListButton->addTarget(this, [this](ui::UIControl&) { doZovuMicListButtonClick(); },
                                  ui::ControlEventTouchUpInside);
    addSubview(_zovuMicListButton);
}

void VMDirectCoverView::collapseTools(ui::Rect to)
{
    ui::UIView* tools = viewWithTag(ui::stringTag("tools"));
    // Without a tools panel there is nothing to collapse. The overlay itself is excluded because
    // the panel found here is removed from its parent at the end.
    if (!tools || tools == this)
        return;
    // The end of the animation comes 0.3 seconds later, when panel, button or overlay may be gone.
    // The completion therefore holds weak pointers and never touches this. It ignores whether the
    // animation finished, so the panel is removed and the settings icon goes back to its off state
    // in either case.
    std::weak_ptr<ui::UIView> panel = tools->shared_from_this();
    std::weak_ptr<ui::UIButton> settings = _settingBtn;
    ui::UIView::animate(0.3, [tools, to] { tools->setFrame(to); }, [panel, settings](bool) {
        if (const auto view = panel.lock())
            view->removeFromSuperview();
        if (const auto button = settings.lock())
            button->setImage(ui::UIImage::imageNamed("room_settings_off"), ui::ControlStateNormal);
    });
}

// --- Room, anchor, audience, earnings ------------------------------------------------------------

void VMDirectCoverView::loadHead(const std::string& url)
{
    // The default picture serves twice: as the placeholder while loading, and again when the
    // callback brings no image. The weak pointer covers a reply that arrives after the button is
    // gone.
    const auto placeholder = ui::UIImage::imageNamed("Default_Image");
    std::weak_ptr<ui::UIButton> head = _headBtn;
    WebImage::setImageWithURL(_headBtn, url, ui::ControlStateNormal, placeholder, [head](ui::UIImagePtr image) {
        if (image)
            return;
        if (const auto button = head.lock())
            button->setImage(ui::UIImage::imageNamed("Default_Image"), ui::ControlStateNormal);
    });
}

void VMDirectCoverView::setRoomInfo(int64_t roomId, const std::string& roomName, const std::string& roomPicUrl)
{
    // The ID is stored even when it is 0 or negative; such an ID then only clears the number and
    // the name, and no request is sent.
    _roomID = roomId;
    if (roomId <= 0) {
        if (m_controller)
            m_controller->setRoomNumberText("");
        if (_roomNameLabel)
            _roomNameLabel->setText("");
        return;
    }
    if (m_controller) {
        // The first wording is used only for a viewer whose controller is of type 0; the anchor
        // and all other types get the second.
        const bool roomNumber = m_controller->type() == 0 && !VMTempData::instance().isMine;
        m_controller->setRoomNumberText(format(roomNumber ? "房间号：%lld" : "澄屿号：%lld", roomId));
    }
    // From here on it concerns kind 0 only, where the pill shows the room's own picture and name.
    // In kind 1 it shows the anchor, whom setLiveZovuUserInfo fills in.
    if (m_iRoomType != 0)
        return;
    loadHead(roomPicUrl);
    _otherNameLabel->setText(roomName);
    startAnimationIfNeeded();
    // The reply may come after teardown. Binding it to the scope that releaseData invalidates
    // keeps it from touching released views.
    LiveRoomServices::shared().isCollectRoom(roomId, m_scope.bind([this](bool success, const nlohmann::json& data) {
        if (!success) {
            if (m_controller)
                m_controller->zovuToast(data.is_string() ? data.get<std::string>() : std::string());
            return;
        }
        // The answer may be a number or text: 1 and "1" both mean collected, while anything else,
        // including another JSON type or text that is not a number, leaves 0 or a value that does
        // not match.
        int value = 0;
        if (data.is_number())
            value = data.get<int>();
        else if (data.is_string())
            value = std::atoi(data.get_ref<const std::string&>().c_str());
        const bool collected = value == 1;
        // The pill is animated only on a real change, so a repeated answer causes no movement.
        if (collected != _isCollect) {
            _isCollect = collected;
            setFollow(collected);
        }
    }));
}

void VMDirectCoverView::setLiveZovuUserInfo(const std::shared_ptr<VMUserItem>& user)
{
    if (!user)
        return;
    // For a viewer in kind 0 the pill belongs to the room, see setRoomInfo, so the user is not
    // even stored. The anchor's own screen takes the user in both kinds.
    if (!m_isMine && m_iRoomType == 0)
        return;
    m_user = user;
    loadHead(user->smallHeadUrl());
    // An unchanged name is left alone, since startAnimationIfNeeded would throw a running name
    // back to its start at each update.
    if (user->name() != _otherNameLabel->text()) {
        _otherNameLabel->setText(user->name());
        startAnimationIfNeeded();
    }
}

void VMDirectCoverView::refreshUserList(const std::vector<std::shared_ptr<VMUserItem>>* users)
{
    // Null means no news and keeps what is shown; an empty list is a real result that sets the
    // count to 0 and is passed on to the strip.
    if (!users)
        return;
    makeFansNumberData(users->size());
    if (m_strip) {
        // The strip gets its controller at the first refresh that finds it without one, and not
        // when the bar is built.
        if (!m_strip->parentController())
            m_strip->setParentController(roomScreen());
        m_strip->refreshData(*users);
    }
}

// The earnings pill grows and shrinks with the amount: label, then arrow 5 points after it, then
// the pill's end 8 points after the arrow. With the label at 50, a text 30 wide and an arrow 6
// wide, the arrow goes to 85 and the pill becomes 99 wide. After releaseData the label is null and
// the call does nothing.
void VMDirectCoverView::refreshMoney(const std::string& money)
{
    if (!_mineMoneyLabel)
        return;
    _mineMoneyLabel->setText(money);
    const double width = WQSize::sizeWithFontByWidth(money, _mineMoneyLabel->font(), 1000).width;
    ui::Rect m = _mineMoneyLabel->frame();
    _mineMoneyLabel->setFrame(ui::Rect(m.x(), m.y(), width, m.height()));
    ui::UIView* arrow = _coinBkView->viewWithTag(ui::stringTag("rightImageView"));
    if (!arrow)
        return;
    ui::Rect a = arrow->frame();
    arrow->setFrame(ui::Rect(m.x() + width + 5, a.y(), a.width(), a.height()));
    ui::Rect c = _coinBkView->frame();
    _coinBkView->setFrame(ui::Rect(c.x(), c.y(), arrow->frame().maxX() + 8, c.height()));
}

void VMDirectCoverView::setFollow(bool follow)
{
    if (!_headBGView)
        return;
    // The heart's right end is at 147, beyond the narrow pill's 122, so narrowing the clipping
    // pill also puts the heart out of reach. The pill moves from its first x of 12 to 10 as well.
    // The audience strip is placed in the same block so that it slides along with the pill's edge.
    ui::UIView::animate(0.5, [this, follow] {
        const ui::Rect p = _headBGView->frame();
        _headBGView->setFrame(ui::Rect(kPillX, kPillY, follow ? kPillNarrow : kPillWide, p.height()));
        placeFansList();
    });
}

// The strip keeps its right end at the bar's edge, so only its start and width follow the pill. On
// a bar 375 wide, a pill ending at 134 gives x 149 and width 226.
void VMDirectCoverView::placeFansList()
{
    if (!_fansList || !_topView)
        return;
    const ui::Rect p = _headBGView->frame();
    const double x = p.maxX() + 15;
    ui::Rect f = _fansList->frame();
    _fansList->setFrame(ui::Rect(x, f.y(), _topView->frame().width() - x, f.height()));
}

// Call this after each change of the name's text or of its lane. It drops the old animation, gives
// the label its full text width and then compares that with the lane. The start counter rises even
// for an empty name, which ends the work early.
void VMDirectCoverView::startAnimationIfNeeded()
{
    if (!_otherNameLabel || !_nameContainer)
        return;
    ++m_marqueeStarts;
    _otherNameLabel->removeAllAnimations();
    const std::string text = _otherNameLabel->text();
    if (text.empty())
        return;
    ui::Rect f = _otherNameLabel->frame();
    const double width = WQSize::sizeWithFontByHeight(text, _otherNameLabel->font(), f.height()).width;
    _otherNameLabel->setFrame(ui::Rect(f.x(), f.y(), width, f.height()));
    // The anchor's own pill carries no heart: it grows with his name, from
    // the narrow pill up to the wide one, so that a name of the usual length
    // ("Sandbox user" is 74 points) sits whole and still; a longer one runs.
    if (m_isMine && m_iRoomType != 0 && _headBGView) {
        constexpr double kLaneInset = kPillNarrow - kNameLaneEnd;
        const ui::Rect lane = _nameContainer->frame();
        // With the lane at 44 and an inset of 10, a name 74 wide gives a pill of 128 and a lane of
        // exactly 74, so it stands still. One 120 wide would need 174, is held at 152 and gets a
        // lane of 98, so it runs. One 40 wide stays at the minimum of 122. Rounding up keeps the
        // lane from being a fraction too small for its text.
        const double pillWidth = std::clamp(lane.x() + std::ceil(width) + kLaneInset, kPillNarrow, kPillWide);
        const ui::Rect p = _headBGView->frame();
        _headBGView->setFrame(ui::Rect(p.x(), p.y(), pillWidth, p.height()));
        _nameContainer->setFrame(ui::Rect(lane.x(), lane.y(), pillWidth - kLaneInset - lane.x(), lane.height()));
        placeFansList();
    }
    // Read only now, because the lane may just have been widened above; an earlier value could
    // make a name run that fits.
    const double c = _nameContainer->frame().width();
    if (width > c) {
        auto* label = _otherNameLabel.get();
        // A pass starts with the name just outside the lane's right end and finishes when its last
        // point has left on the left. It lasts one second per character: 20 characters, 120 wide,
        // in a lane of 98 cover 218 points in 20 seconds. Linear and repeating, so the speed is
        // even and the passes follow each other.
        label->setTransform(ui::AffineTransform::translation(c, 0));
        ui::UIView::animate(double(characterCount(text)), 0,
                            ui::AnimationOptionCurveLinear | ui::AnimationOptionRepeat,
                            [label, width] { label->setTransform(ui::AffineTransform::translation(-width, 0)); });
    } else {
        // A zero-length animation replaces a running pass of an earlier name.
        auto* label = _otherNameLabel.get();
        ui::UIView::animate(0, [label] { label->setTransform(ui::AffineTransform::identity()); });
        f = _otherNameLabel->frame();
        _otherNameLabel->setFrame(ui::Rect(0, f.y(), f.width(), f.height()));
    }
}



// --- Teardown ----------------------------------------------------------------------------------

void VMDirectCoverView::releaseData()
{
    // Only the first call does the work. The scope is invalidated before anything else, so
    // callbacks bound to it find the overlay closed while its parts are being taken down.
    if (m_released)
        return;
    m_released = true;
    m_scope.invalidate();
    if (_giftView) {
        // Resetting the pointer only gives up this reference, so the panel's tick is stopped
        // explicitly first.
        _giftView->stopTick();
        _giftView.reset();
    }
    if (_onMicList)
        _onMicList->setParentController(nullptr);
    // The lanes stop, and a big banner on screen no longer leaves by itself.
    clearLanes();
    for (const auto& view : subviews())
        if (auto* banner = dynamic_cast<XXWinningView*>(view.get()))
            banner->cancelDismiss();
    // The drain stops before the waiting lines are dropped, so no further step is due for an
    // emptied queue.
    _messageBufferTimer->stop();
    dropWaitingLines();
    // Methods that use the controller check it for null, so calls that still arrive after this
    // point skip that part.
    m_controller = nullptr;
    _mineMoneyLabel.reset();
    {
        std::scoped_lock hold(_ListLock);
        m_talkList.clear();
    }
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    unObserveKeyboard();
    // Only the pointers are given up here; nothing in this method takes the two bars out of the
    // overlay.
    _bottomView.reset();
    _topView.reset();
    if (_tableView) {
        // The view tree may keep the table alive after the reset, so it must first forget the
        // overlay as its data source and delegate.
        _tableView->setDataSource(nullptr);
        _tableView->setTableDelegate(nullptr);
        _tableView.reset();
    }
    setMicTime(1, 0);
    setMicTime(2, 0);
    m_lanes = nullptr;
    m_strip = nullptr;
    // The loop walks a copy, because removing a recognizer changes the list it would otherwise be
    // walking.
    for (const auto& recognizer : std::vector(gestureRecognizers()))
        removeGestureRecognizer(recognizer.get());
    if (_textField) {
        // The field gives up the keyboard while its delegate is still set; only then are the
        // delegate and the editing action, which both lead back to this overlay, detached.
        _textField->resignFirstResponder();
        _textField->removeFromSuperview();
        _textField->setDelegate(nullptr);
        _textField->removeTarget(this, ui::ControlEventEditingChanged);
        _textField.reset();
    }
}
