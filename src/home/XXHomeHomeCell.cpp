/*
 * Lays out a table row once, at frames worked out from the main screen's width, then swaps texts
 * and pictures into the same views for each entry. The constructor runs the layout, so setData
 * finds its views in place and moves none of them. The avatar's completion passes through the
 * cell's callback scope, which ties it to the cell's life and to the entry on show.
 */
#include "home/XXHomeHomeCell.h"

#include "home/HomeCellParts.h"
#include "model/VMUserItem.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/WebImage.h"

namespace {

const ui::Color kNameColour = ui::rgb(51, 51, 51);
constexpr double kHeadSide = 39;
constexpr double kHeadY = 22;
// The same 92 that rowHeight adds to the cover's height, so the two must change together. On a
// screen 375 wide the cover is 375 / 750 * 508 = 254 high and ends at 92 + 254 = 346, exactly the
// row's height.
constexpr double kCoverY = 92;

} // namespace

XXHomeHomeCell::XXHomeHomeCell(const std::string& reuseIdentifier) : UITableViewCell(reuseIdentifier)
{
    buildLayout();
}

void XXHomeHomeCell::buildLayout()
{
    const double W = ui::mainScreenBounds().width();
    const auto M = Extention::pingfangMFontWithSize;
    ui::UIView& content = contentView();
    HomeCellParts::addBand(content, W);

    _headBtn = ui::make<ui::UIButton>(ui::Rect(W / 2 - kHeadSide / 2, kHeadY, kHeadSide, kHeadSide));
    _headBtn->setCornerRadius(kHeadSide / 2);
    _headBtn->setClipsToBounds(true);
    _headBtn->setBorderWidth(1);
    _headBtn->setBorderColor(HomeCellParts::accentColour());
    content.addSubview(_headBtn);

    _nameLabel = ui::make<ui::UILabel>(ui::Rect(0, kHeadY + kHeadSide + 7, W, 16));
    _nameLabel->setFont(M(16));
    _nameLabel->setTextColor(kNameColour);
    _nameLabel->setTextAlignment(platform::TextAlignment::Center);
    content.addSubview(_nameLabel);

    const double coverHeight = XXHomeHomeCell::coverHeight(W);
    const double coverBottom = kCoverY + coverHeight;
    _bgImageView = ui::make<ui::UIImageView>(ui::Rect(0, kCoverY, W, coverHeight));
    // Aspect fill keeps the picture's proportions and lets it spill past the frame, so the
    // clipping below has to go with it.
    _bgImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
    _bgImageView->setClipsToBounds(true);
    content.addSubview(_bgImageView);

    // The texts on the picture read over any picture.
    _idLabel = HomeCellParts::makePictureLabel(ui::Rect(16, kCoverY + 20, 150, 12), M(12));
    content.addSubview(_idLabel);

    // Later subviews draw on top: added here, the shade lies over the cover but under the title
    // that follows.
    content.addSubview(HomeCellParts::makeShade(coverBottom, W));

    _contentLabel = HomeCellParts::makePictureLabel(ui::Rect(16, coverBottom - 32, W - 32, 16), M(16));
    content.addSubview(_contentLabel);

    _numberOfPersionLabel = HomeCellParts::makePictureLabel(ui::Rect(W - 116, kCoverY + 16, 100, 16), M(16));
    _numberOfPersionLabel->setTextAlignment(platform::TextAlignment::Right);
    content.addSubview(_numberOfPersionLabel);

    auto tagPicture = ui::UIImage::imageNamed("room_logo_home");
    // If the asset is missing the size is zero, and the tag and its text shrink to no width
    // instead of reading a null image.
    const ui::Size tagSize = tagPicture ? tagPicture->size() : ui::Size{};
    auto tag = ui::make<ui::UIImageView>(ui::Rect(W - 16 - tagSize.width, 12, tagSize.width, tagSize.height));
    tag->setImage(tagPicture);
    content.addSubview(tag);
    auto tagText = ui::make<ui::UILabel>(ui::Rect(tag->frame().x(), tag->frame().y() + 6.5, tagSize.width, 14));
    tagText->setFont(M(14));
    tagText->setTextColor(ui::whiteColor());
    tagText->setTextAlignment(platform::TextAlignment::Center);
    tagText->setText("房间");
    content.addSubview(tagText);

    setSelectionStyle(0);
}

void XXHomeHomeCell::setData(std::shared_ptr<XXHomeObj> data)
{
    _data = std::move(data);
    // A null entry is stored, but the views keep what they showed before.
    if (!_data)
        return;
    const XXHomeObj& entry = *_data;
    // Written even when there is no anchor, because a reused cell would otherwise keep the
    // previous row's name.
    _nameLabel->setText(entry.user() ? entry.user()->name() : std::string());
    _numberOfPersionLabel->setAttributedText(
        HomeCellParts::audienceText(entry.aud, _numberOfPersionLabel->font(), _numberOfPersionLabel->textColor()));
    _contentLabel->setText(HomeCellParts::titleOf(entry));
    _idLabel->setText("房间号：" + std::to_string(entry.ID));

    // One address feeds both the round button and the cover, each with its own placeholder.
    const std::string url = HomeCellParts::roomPictureUrl(entry);
    auto placeholder = ui::UIImage::imageNamed("Default_Image");
    WebImage::setBackgroundImageWithURL(_headBtn, url, ui::ControlStateNormal, placeholder,
                                        HomeCellParts::whileShowing(*this, m_scope, [](XXHomeHomeCell& self, ui::UIImagePtr image) {
                                            // A null image means no picture came, so the button
                                            // gets the default one.
                                            if (!image)
                                                self._headBtn->setBackgroundImage(
                                                    ui::UIImage::imageNamed("Default_Image"), ui::ControlStateNormal);
                                        }));
    WebImage::setImageWithURL(_bgImageView, url, ui::UIImage::imageNamed("defaut_room_bg"));
}
