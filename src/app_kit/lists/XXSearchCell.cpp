/*
 * Fills a recycled list row from either a user or a room entry and runs the follow button on it.
 * The two makeData methods set one of _user and _obj and clear the other, and doFocus reads which
 * one is set to decide what a tap means. For a user, the fan count and the outcome of a follow
 * arrive later, and both check that the row still shows that user before they touch it. _isFocus
 * and _iFans are the row's own state, drawn by focusBtn and showFans, so a change to either field
 * needs the matching call after it.
 */
#include "app_kit/lists/XXSearchCell.h"

#include "foundation/VMNSNULLCategory.h"
#include "model/ModelContext.h"
#include "model/VMCurrentUserItem.h"
#include "model/XXUserCacheManager.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/WebImage.h"

#include <algorithm>

namespace {

// Also the border colour, so the border outlines the white "关注" button and merges into the filled
// "已关注" one.
const ui::Color kFollowFill = ui::rgb(176, 58, 219);
const ui::Color kFollowTitle = ui::rgb(175, 67, 216);

std::string fansText(int32_t fans) { return std::to_string(fans) + " 粉丝"; }

} // namespace

XXSearchCell::XXSearchCell(std::string reuseIdentifier) : UITableViewCell(std::move(reuseIdentifier))
{
    buildLayout();
}

void XXSearchCell::buildLayout()
{
    _iFans = 0;
    auto& content = contentView();
    _headButton = ui::make<ui::UIButton>(ui::Rect(kHeadLeft, 0, kHeadSize, kHeadSize));
    // Half the side, 18 of 36 points, rounds the picture to a circle, and the clipping cuts the
    // image to that shape.
    _headButton->setCornerRadius(kHeadSize / 2);
    _headButton->setClipsToBounds(true);
    _headButton->setBackgroundImage(ui::UIImage::imageNamed("Default_Image"), ui::ControlStateNormal);
    content.addSubview(_headButton);

    _nameLabel = ui::make<ui::UILabel>(ui::Rect(kHeadLeft + kHeadSize + kLabelGap, kLabelGap, 150, 16));
    _nameLabel->setBackgroundColor(ui::clearColor());
    _nameLabel->setTextColor(ui::rgb(51, 51, 51));
    _nameLabel->setFont(Extention::pingfangMFontWithSize(14));
    content.addSubview(_nameLabel);

    _fansLabel = ui::make<ui::UILabel>(ui::Rect(kHeadLeft + kHeadSize + kLabelGap, 0, 100, 13));
    _fansLabel->setBackgroundColor(ui::clearColor());
    _fansLabel->setTextColor(ui::rgb(153, 153, 153));
    _fansLabel->setFont(Extention::pingfangMFontWithSize(12));
    _fansLabel->setText(fansText(0));
    content.addSubview(_fansLabel);

    // Made without a frame; layoutSubviews places it from the row's bounds.
    _line = ui::make<ui::UIView>();
    _line->setBackgroundColor(ui::rgb(229, 229, 229));
    content.addSubview(_line);

    // With _isFocus still false the button starts as "关注". focusBtn makes and styles the button
    // but does not add it, so that is done here.
    content.addSubview(focusBtn());
}

// The name sits at a fixed 12 points from the top, while the picture is centred and the fan count
// ends level with its lower edge. In a row 60 points high headTop is (60 - 36) / 2 = 12 and the
// fan label starts at 12 + 36 - 13 = 35, so both end at 48. The follow button is not placed here
// and keeps its own frame.
void XXSearchCell::layoutSubviews()
{
    UITableViewCell::layoutSubviews();
    const ui::Rect b = contentView().bounds();
    const double headTop = (b.height() - kHeadSize) / 2;
    _headButton->setFrame(ui::Rect(kHeadLeft, headTop, kHeadSize, kHeadSize));
    const double labelX = kHeadLeft + kHeadSize + kLabelGap;
    _nameLabel->setFrame(ui::Rect(labelX, kLabelGap, 150, 16));
    _fansLabel->setFrame(ui::Rect(labelX, headTop + kHeadSize - 13, 100, 13));
    _line->setFrame(ui::Rect(kHeadLeft, b.height() - 0.5, b.width() - kHeadLeft, 0.5));
}

const std::shared_ptr<ui::UIButton>& XXSearchCell::focusBtn()
{
    if (!_focusBtn) {
        // The place is measured from the main screen's width, not the row's: on a screen 375
        // points wide the button starts at 375 - 16 - 53 = 306.
        const double screenWidth = ui::mainScreenBounds().width();
        _focusBtn = ui::make<ui::UIButton>(
            ui::Rect(screenWidth - kFocusRight - kFocusWidth, kFocusTop, kFocusWidth, kFocusHeight));
        _focusBtn->setClipsToBounds(true);
        _focusBtn->setCornerRadius(12);
        _focusBtn->setBorderWidth(1);
        _focusBtn->setBorderColor(kFollowFill);
        _focusBtn->titleLabel().setFont(Extention::pingfangRFontWithSize(14));
        _focusBtn->addTarget(this, [this](ui::UIControl&) { doFocus(); }, ui::ControlEventTouchUpInside);
    }
    // Redrawn on every call, so a look set from outside, such as the room one, is lost when
    // focusBtn runs again.
    if (_isFocus) {
        _focusBtn->setTitle("已关注", ui::ControlStateNormal);
        _focusBtn->setBackgroundColor(kFollowFill);
        _focusBtn->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
    } else {
        _focusBtn->setTitle("关注", ui::ControlStateNormal);
        _focusBtn->setBackgroundColor(ui::whiteColor());
        _focusBtn->setTitleColor(kFollowTitle, ui::ControlStateNormal);
    }
    return _focusBtn;
}

void XXSearchCell::setFocusBtn(std::shared_ptr<ui::UIButton> button)
{
    // The old button leaves the row before it is let go, so that the two do not lie on top of each
    // other. Null just removes the old one.
    if (_focusBtn)
        _focusBtn->removeFromSuperview();
    _focusBtn = std::move(button);
    if (_focusBtn)
        contentView().addSubview(_focusBtn);
}

void XXSearchCell::roomFollowButton()
{
    // Comes first because it makes the button when there is none and writes the follow look, which
    // the next lines replace. _isFocus stays as it was.
    focusBtn();
    _focusBtn->setTitle("已收藏", ui::ControlStateNormal);
    _focusBtn->setBackgroundColor(kFollowFill);
    _focusBtn->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
}

void XXSearchCell::showFans() { _fansLabel->setText(fansText(_iFans)); }

void XXSearchCell::makeDataWithUser(std::shared_ptr<VMUserItem> user)
{
    _user = std::move(user);
    // Sends later taps to the user branch of doFocus. After a null user neither field is set, so a
    // tap does nothing, though the earlier texts and picture still show.
    _obj.reset();
    if (!_user)
        return;
    // A recycled row shows nothing of the user before until his count comes.
    _iFans = 0;
    showFans();
    // The user is held weakly: a recycled row shows another by then.
    std::weak_ptr<VMUserItem> shown = _user;
    m_webApi.getFanNum(_user->ID, m_scope.bind([this, shown](bool success, const nlohmann::json& con) {
        auto user = shown.lock();
        if (!user || _user != user)
            return;
        // A failed request shows as 0 fans.
        _iFans = success ? VMNSNULLCategory::intValue(con) : 0;
        showFans();
    }));
    _nameLabel->setText(_user->name().empty() ? _user->idString() : _user->name());
    WebImage::setBackgroundImageWithURL(_headButton, _user->smallHeadUrl(), ui::ControlStateNormal,
                                        ui::UIImage::imageNamed("Default_Image"));
    // Must be read before focusBtn, which draws from it.
    _isFocus = XXUserCacheManager::instance().isFocus(*_user);
    focusBtn();
}

void XXSearchCell::makeDataWithHomeObj(std::shared_ptr<XXHomeObj> obj)
{
    _obj = std::move(obj);
    // Besides sending taps to the room branch, this makes a fan count still on its way for the
    // earlier user fail its check, so it cannot overwrite the audience text.
    _user.reset();
    if (!_obj)
        return;
    _nameLabel->setText(_obj->user() ? _obj->user()->name() : "");
    WebImage::setBackgroundImageWithURL(_headButton, model::hallPictureUrl(_obj->dpic),
                                        ui::ControlStateNormal);
    _fansLabel->setText(std::to_string(_obj->aud) + "人观看");
    roomFollowButton();
}

void XXSearchCell::doFocus()
{
    if (_obj) {
        if (auto delegate = _unfocusDelegate.lock())
            delegate->onNoFollowHome(_obj);
        // Returns even when the delegate is gone, so a room tap does not reach the follow code.
        return;
    }
    if (!_user)
        return;
    const auto me = model::loggedInUser();
    // Nobody follows himself.
    if (me && me->ID == _user->ID && !_isFocus)
        return;
    if (_isFocus) {
        // A live delegate takes the unfollow over and the row stays unchanged. Without one the tap
        // goes on and unfollows directly.
        if (auto delegate = _unfocusDelegate.lock()) {
            delegate->onNoFocusWithUser(_user);
            return;
        }
    }
    const bool follow = !_isFocus;
    // The row goes back to what the follow cache holds while it lives and
    // still shows the user (held weakly: a recycled row shows another).
    std::weak_ptr<VMUserItem> shown = _user;
    auto turnBack = m_scope.bind([this, shown] {
        auto user = shown.lock();
        if (!user || _user != user)
            return;
        // When the cache already agrees with the row nothing moves, so the count is not shifted
        // twice. For example, 8 fans become 9 on a follow, and a refusal with the cache still at
        // not followed brings back 8.
        const bool cached = XXUserCacheManager::instance().isFocus(*user);
        if (cached == _isFocus)
            return;
        _isFocus = cached;
        _iFans = std::max(0, _iFans + (cached ? 1 : -1));
        showFans();
        focusBtn();
    });
    // The wait and the toast are the user's: they end though the row went.
    m_webApi.follow(_user->ID, follow,
                    platform::UserSession::bound([turnBack, follow](int64_t code, const std::string& message) mutable {
                        // Done before the code is looked at, so that the wait ends on success and
                        // refusal alike.
                        ui::ProgressHUD::shared().dismiss();
                        if (code == 0)
                            return;
                        // Refused or not sent: the user hears why.
                        ui::ToastCenter::defaultCenter().makeToast(!message.empty() ? message
                                                                   : follow         ? "关注失败"
                                                                                    : "取消关注失败");
                        turnBack();
                    }));
    _isFocus = follow;
    // The floor of 0 matters when an unfollow comes while the count is still 0, for instance
    // before the service has answered.
    _iFans = std::max(0, _iFans + (follow ? 1 : -1));
    showFans();
    focusBtn();
}
