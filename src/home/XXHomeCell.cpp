/*
 * Builds the card's views and constraints once, then fills them from whichever entry is handed in.
 * setData keeps the entry, asks for the anchor's profile and fills the card at once with what is
 * known; a profile that arrives is stored in the entry and fills the card again. Each fill for a
 * known anchor also asks for his levels, whose answer places the badge through makeUserLevel.
 * Three widths and one x constraint are kept as fields because fill changes their constants for
 * each entry. buildLayout has to run before an entry is set, since fill uses the views without
 * checking them.
 */
#include "home/XXHomeCell.h"

#include "app_kit/level/XXLevelCenter.h"
#include "foundation/WQSize.h"
#include "home/HomeCellParts.h"
#include "model/VMUserItem.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/WebImage.h"

namespace {

using ui::NSLayoutAttribute;
using ui::NSLayoutConstraint;
using ui::NSLayoutConstraintPtr;

const ui::Color kLightGrey = ui::rgb(153, 153, 153);
constexpr double kHeaderHeight = 54;
constexpr double kLogoWidth = 54;
constexpr double kLevelOffset = 60;  // the badge starts this far right of the name's width

// item.attribute = toItem.toAttribute + constant, held by holder.
NSLayoutConstraintPtr pin(ui::UIView& holder, const ui::UIViewPtr& item, NSLayoutAttribute attribute,
                          const ui::UIViewPtr& toItem, NSLayoutAttribute toAttribute, double constant)
{
    // The relation is always an equality with multiplier 1, so the constant alone is the offset.
    // The rule is returned so that a caller can keep it and change that constant later.
    auto rule = NSLayoutConstraint::constraintWithItem(item, attribute, ui::NSLayoutRelation::Equal, toItem,
                                                       toAttribute, 1, constant);
    holder.addConstraint(rule);
    return rule;
}

// A fixed width or height.
NSLayoutConstraintPtr fix(ui::UIView& holder, const ui::UIViewPtr& item, NSLayoutAttribute attribute, double value)
{
    // With no second item the constant itself is the size.
    return pin(holder, item, attribute, nullptr, NSLayoutAttribute::NotAnAttribute, value);
}

} // namespace

const std::shared_ptr<ui::UIView>& XXHomeCell::headView()
{
    // A view handed to setHeadView before buildLayout is used as it is; otherwise a white one is
    // made here.
    if (!_headView) {
        _headView = ui::make<ui::UIView>();
        _headView->setBackgroundColor(ui::whiteColor());
    }
    return _headView;
}

void XXHomeCell::buildLayout()
{
    using A = NSLayoutAttribute;
    const double W = ui::mainScreenBounds().width();
    const auto M = Extention::pingfangMFontWithSize;
    const ui::Color accent = HomeCellParts::accentColour();
    // Constraints take shared pointers, while contentView answers a reference; the content view
    // has to be owned by a shared pointer for this to work.
    auto content = std::static_pointer_cast<ui::UIView>(contentView().shared_from_this());
    setBackgroundColor(ui::rgb(244, 244, 244));

    _bgView = ui::make<ui::UIView>();
    _bgView->setClipsToBounds(true);
    _bgView->setCornerRadius(10);
    _bgView->setBorderWidth(0.5);
    _bgView->setBorderColor(ui::rgb(229, 229, 229));
    content->addSubview(_bgView);
    pin(*content, _bgView, A::Left, content, A::Left, 12);
    pin(*content, _bgView, A::Top, content, A::Top, 12);
    pin(*content, _bgView, A::Right, content, A::Right, -12);
    // The header takes 54 of this height and the cover the rest, W - 20. On a screen 375 wide the
    // card is 351 wide and 409 high, and the cover 355 high. minimumRowHeight adds the 12 points
    // above the card, so the two have to change together.
    fix(*content, _bgView, A::Height, W + 34);

    auto header = headView();
    _bgView->addSubview(header);
    pin(*_bgView, header, A::Left, _bgView, A::Left, 0);
    pin(*_bgView, header, A::Top, _bgView, A::Top, 0);
    pin(*_bgView, header, A::Right, _bgView, A::Right, 0);
    fix(*_bgView, header, A::Height, kHeaderHeight);

    _headBtn = ui::make<ui::UIButton>();
    _headBtn->setBackgroundImage(ui::UIImage::imageNamed("Default_Image"), ui::ControlStateNormal);
    _headBtn->setClipsToBounds(true);
    _headBtn->setCornerRadius(18);
    _headBtn->setBorderWidth(1.5);
    _headBtn->setBorderColor(accent);
    header->addSubview(_headBtn);
    pin(*header, _headBtn, A::Left, header, A::Left, 12);
    pin(*header, _headBtn, A::Top, header, A::Top, 9);
    fix(*header, _headBtn, A::Width, 36);
    fix(*header, _headBtn, A::Height, 36);

    _nameLabel = ui::make<ui::UILabel>();
    _nameLabel->setFont(M(14));
    _nameLabel->setTextColor(ui::rgb(51, 51, 51));
    header->addSubview(_nameLabel);
    pin(*header, _nameLabel, A::Left, _headBtn, A::Right, 12);
    pin(*header, _nameLabel, A::Top, header, A::Top, 14);
    fix(*header, _nameLabel, A::Height, 12);
    // Only a starting width: fill sets the measured width of the name, and makeUserLevel reads it
    // back to place the badge.
    _nameWidthConstraint = fix(*header, _nameLabel, A::Width, 100);

    _locationView = ui::make<ui::UIImageView>(ui::UIImage::imageNamed("index_location"));
    header->addSubview(_locationView);
    pin(*header, _locationView, A::Left, _nameLabel, A::Left, 0);
    pin(*header, _locationView, A::Top, _nameLabel, A::Bottom, 8);

    _locationLabel = ui::make<ui::UILabel>();
    _locationLabel->setFont(M(10));
    _locationLabel->setTextColor(kLightGrey);
    header->addSubview(_locationLabel);
    _locationWidthConstraint = fix(*header, _locationLabel, A::Width, 100);
    fix(*header, _locationLabel, A::Height, 12);
    pin(*header, _locationLabel, A::CenterY, _locationView, A::CenterY, 0);
    // Kept because the gap depends on the kind of room: 5 beside a visible location icon, -10 when
    // the icon is hidden, which draws the text back over the icon's place.
    _locationXConstraint = pin(*header, _locationLabel, A::Left, _locationView, A::Right, 5);

    _numberOfPeopleLabel = ui::make<ui::UILabel>();
    _numberOfPeopleLabel->setFont(M(11));
    _numberOfPeopleLabel->setTextColor(kLightGrey);
    _numberOfPeopleLabel->setTextAlignment(platform::TextAlignment::Right);
    header->addSubview(_numberOfPeopleLabel);
    fix(*header, _numberOfPeopleLabel, A::Width, 200);
    fix(*header, _numberOfPeopleLabel, A::Height, 11);
    pin(*header, _numberOfPeopleLabel, A::Right, header, A::Right, -12);
    pin(*header, _numberOfPeopleLabel, A::Bottom, header, A::Bottom, -12);

    // The badge gets no constraints; its frame is set by hand in makeUserLevel once the levels are
    // known.
    _starLevelView = XXLevelCenter::levelViewWithType(1, true);
    header->addSubview(_starLevelView);

    _imageView = ui::make<ui::UIImageView>();
    _imageView->setBackgroundColor(ui::blackColor());
    _bgView->addSubview(_imageView);
    pin(*_bgView, _imageView, A::Top, header, A::Bottom, 0);
    pin(*_bgView, _imageView, A::Left, _bgView, A::Left, 0);
    pin(*_bgView, _imageView, A::Right, _bgView, A::Right, 0);
    pin(*_bgView, _imageView, A::Bottom, _bgView, A::Bottom, 0);

    // Added after the cover and before the kind label and the title, so it lies over the picture
    // but under both texts.
    _bgView->addSubview(HomeCellParts::makeShade(W + 34, W));

    _logoView = ui::make<ui::UIButton>();
    _logoView->setClipsToBounds(true);
    _logoView->setCornerRadius(11);
    // A button is used only for its look here; without this it would take touches meant for the
    // row.
    _logoView->setUserInteractionEnabled(false);
    _logoView->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
    _logoView->titleLabel().setFont(M(12));
    _bgView->addSubview(_logoView);
    pin(*_bgView, _logoView, A::Top, _imageView, A::Top, 10);
    _logoConstraint = fix(*_bgView, _logoView, A::Width, 69);
    fix(*_bgView, _logoView, A::Height, 22);
    pin(*_bgView, _logoView, A::Right, _bgView, A::Right, -10);

    _contentLabel = ui::make<ui::UILabel>();
    _contentLabel->setFont(Extention::pingfangLFontWithSize(12));
    _contentLabel->setTextColor(ui::whiteColor());
    _bgView->addSubview(_contentLabel);
    pin(*_bgView, _contentLabel, A::Left, _bgView, A::Left, 10);
    pin(*_bgView, _contentLabel, A::Right, _bgView, A::Right, -10);
    pin(*_bgView, _contentLabel, A::Bottom, _bgView, A::Bottom, -12);
    fix(*_bgView, _contentLabel, A::Height, 12);
}

void XXHomeCell::setData(std::shared_ptr<XXHomeObj> data)
{
    // The entry is replaced even by null, but a null entry leaves the views showing what they
    // showed before.
    _data = std::move(data);
    if (!_data)
        return;
    // An entry without a user asks for id 0.
    const int64_t anchorId = _data->user() ? _data->user()->ID : 0;
    // The answer calls fill and not setData; setData would ask for the profile again and each
    // answer would start another request.
    auto fillAnchor = [](XXHomeCell& self, bool success, std::shared_ptr<VMUserItem> user, const std::string&) {
        if (!success || !user)
            return;
        // The user goes into the shared entry, not just into this card, so other holders of the
        // entry see the full profile too.
        self._data->setUser(std::move(user));
        self.fill();
    };
    m_webApi.GetUserInfo(anchorId, HomeCellParts::whileShowing(*this, m_scope, fillAnchor));
    fill();
}

void XXHomeCell::fill()
{
    const XXHomeObj& entry = *_data;
    // An entry without a user is drawn from a default one, so the lines below need no null checks.
    const std::shared_ptr<VMUserItem> anchor = entry.user() ? entry.user() : std::make_shared<VMUserItem>();
    const VMUserItem& user = *anchor;

    _nameLabel->setText(user.name());
    _numberOfPeopleLabel->setAttributedText(HomeCellParts::audienceText(
        entry.aud, _numberOfPeopleLabel->font(), _numberOfPeopleLabel->textColor(), Extention::helRFontWithSize(11)));
    _locationLabel->setText(entry.pos);
    // The name is measured against a width of 100 and the label shrunk to the result, so that the
    // badge can follow the text directly.
    _nameWidthConstraint->setConstant(WQSize::sizeWithFontByWidth(user.name(), _nameLabel->font(), 100).width);
    _locationWidthConstraint->setConstant(WQSize::sizeWithFontByWidth(entry.pos, _locationLabel->font(), 100).width);
    _contentLabel->setText(HomeCellParts::titleOf(entry));

    const ui::Color accent = HomeCellParts::accentColour();
    auto avatarPlaceholder = ui::UIImage::imageNamed("Default_Image");
    auto coverPlaceholder = ui::UIImage::imageNamed("defaut_room_bg");
    // An avatar that does not load leaves the placeholder.
    auto avatarDone = HomeCellParts::whileShowing(*this, m_scope, [](XXHomeCell& self, ui::UIImagePtr image) {
        if (!image)
            self._headBtn->setBackgroundImage(ui::UIImage::imageNamed("Default_Image"), ui::ControlStateNormal);
    });
    _logoConstraint->setConstant(kLogoWidth);
    _locationLabel->setHidden(false);
    // A non-zero stype is a live broadcast, which shows the anchor's own pictures and his
    // position. Zero is a plain room, which shows the room's picture both as cover and as avatar,
    // and its ID in place of the position.
    if (HomeCellParts::stypeOf(entry) != 0) {
        _logoView->setTitle("直播", ui::ControlStateNormal);
        _locationView->setHidden(false);
        _logoView->setBackgroundColor(ui::rgb(102, 102, 102, 0.5));
        _locationXConstraint->setConstant(5);
        WebImage::setImageWithURL(_imageView, user.bigHeadUrl(), coverPlaceholder);
        WebImage::setBackgroundImageWithURL(_headBtn, user.smallHeadUrl(), ui::ControlStateNormal, avatarPlaceholder,
                                            avatarDone);
    } else {
        _logoView->setTitle("房间", ui::ControlStateNormal);
        _locationView->setHidden(true);
        const std::string idText = "ID:" + std::to_string(entry.ID);
        // Overwrites the position set above, so the width has to be measured again for the new
        // text.
        _locationLabel->setText(idText);
        _locationWidthConstraint->setConstant(WQSize::sizeWithFontByWidth(idText, _locationLabel->font(), 100).width);
        _logoView->setBackgroundColor(ui::withAlpha(accent, 0.5));
        _locationXConstraint->setConstant(-10);
        const std::string url = HomeCellParts::roomPictureUrl(entry);
        WebImage::setImageWithURL(_imageView, url, coverPlaceholder);
        WebImage::setBackgroundImageWithURL(_headBtn, url, ui::ControlStateNormal, avatarPlaceholder, avatarDone);
    }

    // Levels belong to a user, so without an id the badge is hidden; it has to be shown again here
    // because a reused card may have hidden it.
    if (user.ID != 0) {
        _starLevelView->setHidden(false);
        auto showLevel = [](XXHomeCell& self, bool success, const nlohmann::json&) {
            if (success)
                self.makeUserLevel();
        };
        // The answer carries no level to the card directly: makeUserLevel reads the levels from
        // the entry's user.
        m_webApi.getUsetLevelWithUser(anchor, HomeCellParts::whileShowing(*this, m_scope, showLevel));
    } else {
        _starLevelView->setHidden(true);
    }
}

void XXHomeCell::makeUserLevel()
{
    // Guards direct calls, as the method is public and the entry or its user may be unset.
    if (!_data || !_data->user())
        return;
    const VMUserItem& user = *_data->user();
    const ui::Size size = _starLevelView->setUpDataWithLevel(user.acceptGiftLevel, true, user.acceptGiftBase);
    // The name starts at 12 + 36 + 12 = 60 in the header, the same 60 as kLevelOffset, so the
    // badge begins where the name ends: a name 40 wide ends at 100, and the badge gets x 100. A
    // change to the avatar's size or margins has to change kLevelOffset too.
    _starLevelView->setFrame(
        ui::Rect(_nameWidthConstraint->constant() + kLevelOffset, 13, size.width, size.height));
}
