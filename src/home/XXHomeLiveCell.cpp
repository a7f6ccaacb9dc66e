/*
 * Shows a broadcasting room's entry as a table row: the anchor's line on top, a square cover below
 * with badges and title over it. The views are built once, but unlike plain text swaps, a fill
 * also changes frames: the name is sized to its text, the level badge is placed from the name's
 * frame, and the family badge may widen. setData therefore has to store the entry and size the
 * name before makeUserLevel runs, which reads both.
 */
#include "home/XXHomeLiveCell.h"

#include "app_kit/level/XXLevelCenter.h"
#include "foundation/WQSize.h"
#include "home/HomeCellParts.h"
#include "model/VMUserItem.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIViewExtension.h"
#include "platform/ui/WebImage.h"

#include <algorithm>

namespace {

const ui::Color kLiveCellGrey = ui::rgb(102, 102, 102);
// The cover is as high as the screen is wide, so the content ends at 66 + W, or 441 on a screen
// 375 wide. A row height given to this cell has to match that.
constexpr double kLiveCoverY = 66;
constexpr double kBadgeGap = 7;     // between the name and the level badge
constexpr double kRightMargin = 5;  // the level badge stays this far inside the row
// Limits the measured text, not the badge: with the padding of 10 the badge is at most 110 wide.
constexpr double kFamilyNameCap = 100;

} // namespace

XXHomeLiveCell::XXHomeLiveCell(const std::string& reuseIdentifier) : UITableViewCell(reuseIdentifier)
{
    buildLayout();
}

// Subviews are added from back to front, so the order matters on the cover: picture, then shade,
// then title. Several frames are derived from views placed earlier, which must already have their
// own frames.
void XXHomeLiveCell::buildLayout()
{
    const double W = ui::mainScreenBounds().width();
    const auto M = Extention::pingfangMFontWithSize;
    ui::UIView& content = contentView();
    HomeCellParts::addBand(content, W);

    _headBtn = ui::make<ui::UIButton>(ui::Rect(16, 19.5, 39, 39));
    _headBtn->setCornerRadius(19.5);
    _headBtn->setClipsToBounds(true);
    _headBtn->setBorderWidth(1);
    _headBtn->setBorderColor(HomeCellParts::accentColour());
    content.addSubview(_headBtn);

    const ui::Rect head = _headBtn->frame();
    _nameLabel = ui::make<ui::UILabel>(ui::Rect(head.x() + head.width() + 9, head.y(), 100, 16));
    _nameLabel->setFont(M(16));
    _nameLabel->setTextColor(ui::rgb(51, 51, 51));
    content.addSubview(_nameLabel);

    // Gets no frame here, since its place depends on the name's width; makeUserLevel sets it on
    // each fill.
    _levelView = XXLevelCenter::levelViewWithType(1, true);
    content.addSubview(_levelView);

    auto pin = ui::UIImage::imageNamed("index_location");
    // A missing pin counts as zero size, which leaves the location text 2 points right of the
    // name's left edge.
    const ui::Size pinSize = pin ? pin->size() : ui::Size{};
    const ui::Rect name = _nameLabel->frame();
    auto location = ui::make<ui::UIImageView>(ui::Rect(name.x(), name.y() + name.height() + 7, pinSize.width,
                                                       pinSize.height));
    location->setImage(pin);
    content.addSubview(location);

    _locationLabel = ui::make<ui::UILabel>(
        ui::Rect(location->frame().x() + pinSize.width + 2, location->frame().y(), 100, 16));
    _locationLabel->setFont(M(14));
    _locationLabel->setTextColor(kLiveCellGrey);
    content.addSubview(_locationLabel);

    _bgImageView = ui::make<ui::UIImageView>(ui::Rect(0, kLiveCoverY, W, W));
    _bgImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
    _bgImageView->setClipsToBounds(true);
    content.addSubview(_bgImageView);

    _logoLabel = ui::make<ui::UILabel>(ui::Rect(W - 52 - 16.5, kLiveCoverY + 12, 52, 21.5));
    _logoLabel->setBackgroundColor(ui::Color{0, 0, 0, 0.4});
    _logoLabel->setFont(M(14));
    _logoLabel->setTextColor(ui::whiteColor());
    _logoLabel->setText("直播");
    _logoLabel->setTextAlignment(platform::TextAlignment::Center);
    _logoLabel->setClipsToBounds(true);
    _logoLabel->setCornerRadius(21.5 / 2);
    content.addSubview(_logoLabel);

    const double coverBottom = kLiveCoverY + W;
    content.addSubview(HomeCellParts::makeShade(coverBottom, W));

    _contentLabel = HomeCellParts::makePictureLabel(ui::Rect(16, coverBottom - 32, W - 32, 16), M(16));
    content.addSubview(_contentLabel);

    _numberOfPersionLabel = ui::make<ui::UILabel>(ui::Rect(W - 116, 32, 100, 16));
    // Replaces the y of 32 given above. The location text starts at 19.5 + 16 + 7 = 42.5 and both
    // labels are 16 high, so the audience label ends up at 42.5 as well.
    Extension::setCenterY(*_numberOfPersionLabel, Extension::centerY(*_locationLabel));
    _numberOfPersionLabel->setTextAlignment(platform::TextAlignment::Right);
    _numberOfPersionLabel->setTextColor(kLiveCellGrey);
    _numberOfPersionLabel->setFont(M(16));
    content.addSubview(_numberOfPersionLabel);

    _familyName = ui::make<ui::UIButton>(ui::Rect(16, _logoLabel->frame().y(), 52, 20));
    _familyName->setBackgroundColor(ui::Color{0, 0, 0, 0.2});
    _familyName->setClipsToBounds(true);
    _familyName->setCornerRadius(10);
    _familyName->titleLabel().setFont(Extention::pingfangRFontWithSize(12));
    _familyName->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
    // The badge only displays the name and takes no touches itself. It stays hidden until an entry
    // with a family is filled in.
    _familyName->setUserInteractionEnabled(false);
    _familyName->setHidden(true);
    content.addSubview(_familyName);

    content.setBackgroundColor(ui::whiteColor());
    setSelectionStyle(0);
}

void XXHomeLiveCell::setData(std::shared_ptr<XXHomeObj> data)
{
    _data = std::move(data);
    // With a null entry the views, and the frames set by the last fill, stay as they are.
    if (!_data)
        return;
    const XXHomeObj& entry = *_data;
    // An entry without an anchor reads as an anchor without name or photo.
    const VMUserItem blank;
    const VMUserItem& user = entry.user() ? *entry.user() : blank;

    // The space stands in for an empty name so that sizeToFit still has a line to measure; the
    // level badge is centred on this label's height.
    _nameLabel->setText(user.name().empty() ? " " : user.name());
    // Also undoes the narrowing makeUserLevel may have applied for an earlier, longer name in a
    // reused cell.
    _nameLabel->sizeToFit();
    makeUserLevel();

    auto avatarPlaceholder = ui::UIImage::imageNamed("Default_Image");
    // Clears the previous entry's photo at once, before the request for the new one is made.
    _headBtn->setBackgroundImage(avatarPlaceholder, ui::ControlStateNormal);
    WebImage::setBackgroundImageWithURL(_headBtn, user.smallHeadUrl(), ui::ControlStateNormal, avatarPlaceholder,
                                        HomeCellParts::whileShowing(*this, m_scope, [](XXHomeLiveCell& self, ui::UIImagePtr image) {
                                            if (!image)
                                                self._headBtn->setBackgroundImage(
                                                    ui::UIImage::imageNamed("Default_Image"), ui::ControlStateNormal);
                                        }),
                                        WebImage::RetryFailed);
    _locationLabel->setText(entry.pos);
    // Both pictures on this row come from the anchor rather than the room, the small one for the
    // button and the big one for the cover.
    WebImage::setImageWithURL(_bgImageView, user.bigHeadUrl(), ui::UIImage::imageNamed("Default_Image_big"), {},
                              WebImage::RetryFailed);
    _contentLabel->setText(HomeCellParts::titleOf(entry));
    _numberOfPersionLabel->setAttributedText(HomeCellParts::audienceText(
        entry.aud, _numberOfPersionLabel->font(), _numberOfPersionLabel->textColor(),
        platform::Font::boldSystemFont(16)));

    // Both an id of at least 1 and a name are required. Otherwise the badge is just hidden, and
    // its old title and width do no harm until the next family sets the title again.
    const bool family = user.familyID >= 1 && !user.familyName.empty();
    _familyName->setHidden(!family);
    if (family) {
        // A name measuring 60 gives a badge of 70, and one measuring 130 is cut to 100 and gives
        // 110. The threshold of 42 below is the built width of 52 less the padding of 10, so the
        // badge never gets narrower than it was built.
        const double width = std::min(
            WQSize::sizeWithFontByHeight(user.familyName, Extention::pingfangMFontWithSize(12), 12).width,
            kFamilyNameCap);
        // Short names keep the width the badge has (52 when built, or wider
        // from an earlier, longer name).
        if (width > 42)
            Extension::setWidth(*_familyName, width + 10);
        _familyName->setTitle(user.familyName, ui::ControlStateNormal);
    }
}

// Fills the level badge and puts it right after the name, on the same centre line. If the two
// don't fit in the row, the badge keeps its full width and the name gives way.
void XXHomeLiveCell::makeUserLevel()
{
    if (!_data || !_levelView)
        return;
    const VMUserItem blank;
    const VMUserItem& user = _data->user() ? *_data->user() : blank;
    // The size returned depends on the level just set, so the frame can only be worked out after
    // this call.
    const ui::Size size = _levelView->setUpDataWithLevel(user.acceptGiftLevel, true, user.acceptGiftBase);
    const ui::Rect name = _nameLabel->frame();
    // The y of 13 is provisional; the centring on the next line replaces it.
    _levelView->setFrame(ui::Rect(name.x() + name.width() + kBadgeGap, 13, size.width, size.height));
    Extension::setCenterY(*_levelView, Extension::centerY(*_nameLabel));
    _levelView->setHidden(false);
    const double W = ui::mainScreenBounds().width();
    const ui::Rect badge = _levelView->frame();
    // For example, with W = 375, a name at 64 that is 280 wide and a badge 40 wide, the badge
    // would span 351 to 391, past the limit of 370. It moves to 370 - 40 = 330, and the name
    // shrinks to 330 - 7 - 64 = 259, which keeps the gap of 7.
    if (badge.x() + badge.width() > W - kRightMargin) {
        Extension::setX(*_levelView, W - kRightMargin - badge.width());
        Extension::setWidth(*_nameLabel, _levelView->frame().x() - kBadgeGap - name.x());
    }
}
