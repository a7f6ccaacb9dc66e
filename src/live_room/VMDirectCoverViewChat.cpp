// The overlay's chat input: the keyboard turns the bottom bar into an input
// bar and lifts the overlay; sending checks the text, its length, the danmaku
// price and the flood counter before the room service queues the line.
#include "live_room/VMDirectCoverView.h"

#include "live_room/LiveRoomPanelServices.h"
#include "live_room/VMDirectDanMuSwitchView.h"
#include "live_room/VMDirectGiftView.h"
#include "live_room/XXWinningView.h"
#include "live_room/XXYDanMuView.h"
#include "live_room/XXlevelupMessageView.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "platform/Utf16.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScrollView.h"

#include <algorithm>
#include <cstdio>

namespace {

// Names the one pending reset of the flood counter, so that each counted send can cancel the reset
// queued by the send before it.
constexpr const char* kFloodKey = "sendCountPP";
constexpr const char* kMutedText = "您已被禁言";
constexpr const char* kTooLongText = "文字字数超出限制,弹幕内容20字,普通聊天内容140字";
constexpr const char* kFloodText = "您发送消息频率过快,休息一下~~!!";
constexpr const char* kChatPlaceholder = "说点什么吧...";
constexpr const char* kDanmuPriceKey = "getDanmuPrice";
constexpr double kBarHeight = 44;

// Spaces and tabs only; line breaks count as text.
bool onlyBlanks(const std::string& text)
{
    // An empty text gives false, so sendChatMsg does not stop it here and lets it go on to the
    // later checks. A lone line break passes as well, while " \t " is held back.
    return !text.empty() && text.find_first_not_of(" \t") == std::string::npos;
}

int64_t danmuPrice()
{
    // Read afresh at each call, so the placeholder and the balance check both follow the price
    // stored at that moment.
    return platform::UserDefaults::standard().integerForKey(kDanmuPriceKey);
}

bool anchorIsMe()
{
    const auto room = model::currentRoom();
    const auto me = model::loggedInUser();
    if (!room || !me)
        return false;
    // The lock spans both the null test and the ID read, so the anchor can't be replaced between
    // them by code that takes the same lock.
    std::scoped_lock hold(room->userListLock);
    return room->anchorUserItem && room->anchorUserItem->ID == me->ID;
}

} // namespace

// Only asks for the focus. The input bar itself is built by the keyboard handlers once the
// keyboard answers, so nothing here touches the buttons or the overlay's position.
void VMDirectCoverView::doZovuChat()
{
    if (!m_controller || !m_controller->isLoginRoomSuc() || !_textField)
        return;
    if (const auto me = model::loggedInUser(); me && me->isLimitSpeak) {
        m_controller->zovuToast(kMutedText);
        return;
    }
    _textField->becomeFirstResponder();
}

// Runs at both keyboard steps, before and after the rise, and repeating it changes nothing. It
// uses _textField and _bottomView without a test, so callers must have checked both.
// restoreRoomButtons is its counterpart: a button hidden here needs its way back there.
void VMDirectCoverView::showInputBar()
{
    _textField->setBackgroundColor(ui::whiteColor());
    _bottomView->setBackgroundColor(ui::whiteColor());
    if (m_isMine) {
        if (_toolsView)
            _toolsView->setHidden(true);
    } else if (m_iRoomType == 0) {
        for (const auto& button : {_settingBtn, _applyMicBtn, _soundBtn})
            if (button)
                button->setHidden(true);
    }
    for (const auto& button : {_chatBtn, _fenPingBtn, _giftBtn})
        if (button)
            button->setHidden(true);
    _textField->setHidden(false);
}

// Each view is looked up by its tag and built only when absent, so the second keyboard step does
// not stack copies on the first. setSwitchState matters only when the switch is built in this very
// call.
void VMDirectCoverView::addInputViews(bool setSwitchState)
{
    const double sw = ui::mainScreenBounds().width();
    if (!_bottomView->viewWithTag(ui::stringTag("sendBtn"))) {
        auto send = ui::make<ui::UIButton>(ui::Rect(sw - 70, 0, 70, kBarHeight));
        send->setTitle("发送", ui::ControlStateNormal);
        send->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
        send->titleLabel().setFont(platform::Font::systemFont(14));
        send->setBackgroundColor(ui::rgb(216, 61, 255));
        send->setTag(ui::stringTag("sendBtn"));
        send->addTarget(this, [this](ui::UIControl&) { onSendClick(); }, ui::ControlEventTouchUpInside);
        _bottomView->addSubview(send);
    }
    if (!_bottomView->viewWithTag(ui::stringTag("danMuBG"))) {
        // A clear tap area, 84 points wide and as high as the bar, that passes its taps on to the
        // smaller switch. It is added before the switch, so the switch lies in front of it.
        auto background = ui::make<ui::UIView>(ui::Rect(0, 0, 84, kBarHeight));
        background->setBackgroundColor(ui::clearColor());
        background->setTag(ui::stringTag("danMuBG"));
        background->addGestureRecognizer(std::make_shared<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer&) {
            // The switch is looked up at the time of the tap, because removeInputViews takes it
            // away with the rest of the input bar.
            if (auto* view = _bottomView ? _bottomView->viewWithTag(ui::stringTag("danMu")) : nullptr)
                if (auto* danMu = dynamic_cast<VMDirectDanMuSwitchView*>(view))
                    danMu->doClick();
        }));
        _bottomView->addSubview(background);
    }
    if (!_bottomView->viewWithTag(ui::stringTag("danMu"))) {
        auto danMu = ui::make<VMDirectDanMuSwitchView>(ui::Rect(12, 0, 0, 0));
        danMu->setTag(ui::stringTag("danMu"));
        ui::Point centre = danMu->center();
        danMu->setCenter(ui::Point{centre.x, _textField->center().y});
        // This callback carries the switch's state into _isDanMu, from which sendChatMsg takes the
        // price check and the kind of line. The placeholder follows: with a stored price of 5 it
        // reads "5K点/条".
        danMu->doClickCallBack([this](bool on, const std::optional<std::string>&) {
            _isDanMu = on;
            if (!_textField)
                return;
            if (!on) {
                _textField->setPlaceholder(kChatPlaceholder);
                return;
            }
            char text[64];
            std::snprintf(text, sizeof text, "%lldK点/条", static_cast<long long>(danmuPrice()));
            _textField->setPlaceholder(text);
        });
        // The earlier switch went away with the last input bar, so the new one is given the state
        // kept in _isDanMu.
        if (setSwitchState)
            danMu->openWithoutAnimation(_isDanMu);
        _bottomView->addSubview(danMu);
    }
}

void VMDirectCoverView::removeInputViews()
{
    if (!_bottomView)
        return;
    // The lookup may answer with the view it starts from, so the bar itself is ruled out before
    // anything is removed from its parent.
    for (const char* tag : {"sendBtn", "danMu", "danMuBG"})
        if (ui::UIView* view = _bottomView->viewWithTag(ui::stringTag(tag)); view && view != _bottomView.get())
            view->removeFromSuperview();
}

// Runs when the keyboard starts to go and again when it has gone; the second run finds the work
// done and changes nothing.
void VMDirectCoverView::restoreRoomButtons()
{
    if (m_isMine) {
        if (_toolsView)
            _toolsView->setHidden(false);
    } else if (m_iRoomType == 0) {
        // showInputBar hides these buttons without asking whose room it is, so the choice is made
        // here: settings and sound return only to the anchor, the mic button to everyone in a type
        // 0 room.
        const bool mine = anchorIsMe();
        if (_settingBtn && mine)
            _settingBtn->setHidden(false);
        if (_soundBtn && mine)
            _soundBtn->setHidden(false);
        if (_applyMicBtn)
            _applyMicBtn->setHidden(false);
    }
    for (const auto& button : {_fenPingBtn, _chatBtn, _giftBtn})
        if (button)
            button->setHidden(false);
    if (_textField)
        _textField->setHidden(true);
    if (_bottomView)
        _bottomView->setBackgroundColor(ui::clearColor());
    removeInputViews();
}

namespace {

// The overlay rides up with the keyboard; the parts that stand over the top
// of the room (the top bar, the mic or family panel and its button, the tap
// area over the second mic) are held where they are on screen, `by` points
// down inside it, so that they neither leave the screen nor slide over the
// room number. The banners and lanes are held with them: riding up, they
// would land on the held top bar. The top bar rests at the overlay's top:
// where it is tells how far they are held down now.
void holdTopParts(const std::vector<ui::UIView*>& parts, double by)
{
    ui::UIView* top = parts.empty() ? nullptr : parts.front();
    // Moves by the difference, not by the full amount, so a repeated call is harmless. With the
    // top bar at 0 and `by` 300 each part goes down 300; a second call with 300 gives a step of 0;
    // a call with 0 brings them back up by 300.
    const double step = by - (top ? top->frame().y() : 0);
    if (step == 0)
        return;
    for (ui::UIView* part : parts)
        if (part) {
            const ui::Rect f = part->frame();
            part->setFrame(ui::Rect(f.x(), f.y() + step, f.width(), f.height()));
        }
}

} // namespace

// The top bar's y serves as the record of the hold, so no separate field has to be kept in step.
// It is 0 while the bar rests at the top and also when there is no bar.
double VMDirectCoverView::laneHold() const { return _topView ? _topView->frame().y() : 0; }

namespace {

bool isHeldLane(const ui::UIView* view)
{
    return dynamic_cast<const VMDirectGiftView*>(view) || dynamic_cast<const XXWinningView*>(view)
        || dynamic_cast<const XXlevelupMessageView*>(view) || dynamic_cast<const XXYDanMuView*>(view);
}

} // namespace

// Acts only on a direct child of the overlay that is one of the held lanes; anything else is left
// where it is. A later place in subviews() means nearer the front, which is what the positions are
// compared for.
void VMDirectCoverView::keepLaneBehindChat(ui::UIView* part)
{
    if (!part || !_tableBgView || part->superview() != this || !isHeldLane(part))
        return;
    const auto& parts = subviews();
    const auto at = [&parts](const ui::UIView* v) {
        return std::find_if(parts.begin(), parts.end(), [v](const auto& p) { return p.get() == v; });
    };
    // Put behind once: the move comes back here as an add, now in place.
    if (at(part) > at(_tableBgView.get()))
        insertSubviewBelow(part->shared_from_this(), _tableBgView.get());
}

std::vector<ui::UIView*> VMDirectCoverView::heldParts() const
{
    // The top bar must stay first, since holdTopParts reads the present hold from the front entry.
    // Entries may be null and are skipped there. The list is made anew at each call, so a lane
    // that joined while the keyboard was up is also carried back.
    std::vector<ui::UIView*> parts{_topView.get(), _micListBkView.get(), _zovuMicListButton.get(), _changeMicArea.get()};
    for (const auto& view : subviews())
        if (isHeldLane(view.get()))
            parts.push_back(view.get());
    return parts;
}

void VMDirectCoverView::registerForKeyboardNotifications()
{
    observeKeyboard();
}

void VMDirectCoverView::keyboardWillZovu(ui::Rect frame, double duration, int)
{
    // The keyboard may have risen for some other field; then the overlay stays as it is.
    if (!_textField || !_bottomView || !_textField->isFirstResponder())
        return;
    // The kept text, such as a mention from a tapped name, is put back only into an empty field,
    // so a draft is not overwritten.
    if (_lastTextfeildCon && _textField->text().empty())
        _textField->setText(*_lastTextfeildCon);
    if (ui::UIView* line = _bottomView->viewWithTag(ui::stringTag("line")))
        line->setHidden(false);
    _textField->setLeftView(ui::make<ui::UIView>(ui::Rect(0, 0, 6, 10)));
    showInputBar();
    addInputViews(true);
    holdBigAwards();
    // A copy: a lane put behind moves in the list.
    const auto parts = subviews();
    // This orders the lanes that are already there; those added while the field has the focus are
    // handled by didAddSubview.
    for (const auto& part : parts)
        keepLaneBehindChat(part.get());
    const double lift = frame.height();
    ui::UIView::animate(duration, [this, lift] {
        // The position is set outright, not added to the present one, so a keyboard that changes
        // height needs no way back first. With a height of 300 the overlay goes to -300 and the
        // held parts to +300 inside it, which leaves them still on screen; at 340 both go 40
        // further.
        const ui::Rect f = this->frame();
        setFrame(ui::Rect(f.x(), -lift, f.width(), f.height()));
        holdTopParts(heldParts(), lift);
    });
}

void VMDirectCoverView::keyboardWasShown(ui::Rect, double, int)
{
    if (!_textField || !_bottomView || !_textField->isFirstResponder())
        return;
    // The room must not page sideways while a line is being typed; keyboardWasHidden lets it
    // scroll again.
    if (auto* scroll = dynamic_cast<ui::UIScrollView*>(superview()))
        scroll->setScrollEnabled(false);
    showInputBar();
    addInputViews(false);
    // Set once the keyboard is fully up. While it is true, a tap on a name in the chat writes a
    // mention instead of opening the user's card.
    _keyBoardVisble = true;
}

// Unlike the two showing steps, this does not ask for the focus, as the field may already have
// given it up when the keyboard leaves.
void VMDirectCoverView::keyboardWillHidden(ui::Rect, double duration, int)
{
    if (!_bottomView)
        return;
    if (ui::UIView* line = _bottomView->viewWithTag(ui::stringTag("line")))
        line->setHidden(true);
    restoreRoomButtons();
    ui::UIView::animate(duration, [this] {
        const ui::Rect f = this->frame();
        setFrame(ui::Rect(f.x(), 0, f.width(), f.height()));
        holdTopParts(heldParts(), 0);
    });
}

void VMDirectCoverView::keyboardWasHidden(ui::Rect, double, int)
{
    if (auto* scroll = dynamic_cast<ui::UIScrollView*>(superview()))
        scroll->setScrollEnabled(true);
    restoreRoomButtons();
    if (_textField) {
        _textField->setLeftView(ui::make<ui::UIView>(ui::Rect(0, 0, 10, 10)));
        _textField->setLeftViewMode(ui::ViewMode::Always);
    }
    if (_tableBgView) {
        // The same 240 points from the bottom as in buildChatList; the two places must agree or
        // the list jumps after the first typing.
        const ui::Rect t = _tableBgView->frame();
        _tableBgView->setFrame(ui::Rect(t.x(), bounds().height() - 240, t.width(), t.height()));
    }
    // Sets the resting places once more without animation, so the layout is right however the
    // slide ended.
    holdTopParts(heldParts(), 0);
    const ui::Rect f = frame();
    setFrame(ui::Rect(f.x(), 0, f.width(), f.height()));
    _keyBoardVisble = false;
}

void VMDirectCoverView::onSendClick()
{
    sendChatMsg();
}

// True means that the room service took the line and the field was cleared; on every false the
// text stays in the field. The checks run from the cheapest to the service call, and those before
// the counter do not count towards the flood limit.
bool VMDirectCoverView::sendChatMsg()
{
    if (!_textField)
        return false;
    const std::string text = _textField->text();
    if (onlyBlanks(text))
        return false;
    // Counted in UTF-16 units, so an emoji outside the basic plane takes two of the allowed
    // places.
    if (platform::utf16::length(text) > currentLimit()) {
        if (m_controller)
            m_controller->zovuToast(kTooLongText);
        return false;
    }
    if (_isDanMu) {
        const auto me = model::loggedInUser();
        // A balance equal to the price is enough: 5 against 5 passes, 4 is refused. Without a
        // logged-in user the line is refused too.
        if (!me || me->userBalance() < danmuPrice()) {
            if (m_controller)
                m_controller->zovuNoHaveMoneyAler();
            return false;
        }
    }
    const int32_t kind = _isDanMu ? 16 : 0;

    ++_sendCount;
    auto& loop = platform::MainLoop::main();
    // Each counted attempt starts the wait again, so the counter falls to 0 only after a full
    // kFloodReset without one. Pressing send while blocked therefore prolongs the block.
    loop.cancelPrevious(this, kFloodKey);
    loop.postDelayed(kFloodReset, m_scope.bind([this] { sendCountPP(); }), this, kFloodKey);
    // The counter already includes this attempt, so the one that reaches the limit is itself
    // refused: with a limit of 3, two would pass and the third would not.
    if (_sendCount >= kFloodLimit) {
        if (m_controller)
            m_controller->zovuToast(kFloodText);
        _textField->setEnablesReturnKeyAutomatically(true);
        return false;
    }

    const int32_t answer = LiveRoomPanelServices::shared().SendChatID(0, text, kind);
    bool sent = false;
    if (answer == 4) {
        ui::ToastCenter::defaultCenter().makeToast(
            platform::Bundle::main().localizedString("TIP_SEND_CHAT_MES_NULL", "发送信息不能为空"));
    } else if (answer == 1) {
        ui::ToastCenter::defaultCenter().makeToast(
            platform::Bundle::main().localizedString("TIP_SEND_CHAT_FAIL_NOT_ALLOW_SPEAKER", "您已被管理员禁言！"));
    } else {
        // Every answer other than 4 and 1 counts as accepted.
        _textField->setText("");
        sent = true;
    }
    // A danmaku closes the keyboard whether the service took it or not; after a chat line it stays
    // up for the next one.
    if (_isDanMu)
        _textField->resignFirstResponder();
    return sent;
}

void VMDirectCoverView::sendCountPP()
{
    _sendCount = 0;
    if (_textField)
        _textField->setEnablesReturnKeyAutomatically(false);
}

void VMDirectCoverView::textFieldEditChanged()
{
    // Once the user has emptied the field, the kept mention is dropped too; otherwise the next
    // keyboard would write it back.
    if (_textField && _textField->text().empty())
        _lastTextfeildCon = std::string();
}

bool VMDirectCoverView::textFieldShouldReturn(ui::UITextField& field)
{
    // A line the room refused stays for another try, as it does after the
    // send button.
    if (!sendChatMsg())
        return false;
    if (platform::utf16::length(field.text()) > currentLimit())
        return false;
    // After a sent line the kept mention returns, so that the next line can go to the same user;
    // with nothing kept the field is left empty.
    field.setText(_lastTextfeildCon.value_or(std::string()));
    return true;
}

// Sends a given text through the same checks and flood counter as typed lines. It borrows the
// field and the danmaku flag for the call and puts both back whatever the result, so the user's
// draft survives.
void VMDirectCoverView::sendMessageWithText(const std::string& text)
{
    if (!_textField)
        return;
    const std::string saved = _textField->text();
    const bool danMu = _isDanMu;
    // With the flag off the line goes as plain chat: no price check, and sendChatMsg does not
    // close the keyboard.
    _isDanMu = false;
    _textField->setText(text);
    sendChatMsg();
    _isDanMu = danMu;
    if (_textField)
        _textField->setText(saved);
}
