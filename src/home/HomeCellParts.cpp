/*
 * Builds the small views and texts that room rows share, and reads the title, picture address and
 * kind out of a room entry. No function keeps state or depends on another having run, so they can
 * be called in any order. The label and shade are returned for the caller to place, while the band
 * is added to the row at once.
 */
#include "home/HomeCellParts.h"

#include "app_kit/widgets/UICustomLabel.h"
#include "foundation/VMNSNULLCategory.h"
#include "model/ModelContext.h"
#include "platform/ui/UIImage.h"

#include <numbers>

namespace HomeCellParts {

ui::Color accentColour()
{
    return ui::rgb(216, 61, 255);
}

void addBand(ui::UIView& content, double width)
{
    auto band = ui::make<ui::UIView>(ui::Rect(0, 0, width, 12));
    band->setBackgroundColor(ui::rgb(244, 244, 244));
    // 11.5 + 0.5 = 12, so the line fills the band's last half point.
    auto hairline = ui::make<ui::UIView>(ui::Rect(0, 11.5, width, 0.5));
    hairline->setBackgroundColor(ui::rgb(220, 221, 223));
    band->addSubview(hairline);
    content.addSubview(band);
}

ui::NSAttributedString audienceText(int32_t aud, const platform::Font& font, ui::Color colour,
                                    std::optional<platform::Font> countFont)
{
    const std::string count = std::to_string(aud);
    ui::NSAttributedString text(count + "人在看", font, colour);
    // The text begins with the count, so the first match is the count itself: 1234 marks the first
    // four characters.
    const ui::NSRange range = text.rangeOfString(count);
    if (range.location != ui::NSRange::notFound) {
        text.addColor(accentColour(), range);
        if (countFont)
            text.addFont(*countFont, range);
    }
    return text;
}

std::shared_ptr<ui::UILabel> makePictureLabel(ui::Rect frame, const platform::Font& font)
{
    auto label = ui::make<UICustomLabel>(frame);
    // Opaque, so that the accent of a count stands out of it too.
    label->setOutline(ui::blackColor(), 2);
    label->setFont(font);
    label->setTextColor(ui::whiteColor());
    return label;
}

std::string titleOf(const XXHomeObj& entry)
{
    return entry.title.empty() ? std::to_string(entry.ID) : entry.title;
}

std::shared_ptr<ui::UIImageView> makeShade(double coverBottom, double width)
{
    auto picture = ui::UIImage::imageNamed("index_bg");
    // A missing picture gives a shade of height 0.
    const double height = picture ? picture->size().height : 0;
    // The shade ends at the cover's bottom: 200 with a height of 60 starts at 140.
    auto shade = ui::make<ui::UIImageView>(ui::Rect(0, coverBottom - height, width, height));
    shade->setImage(picture);
    shade->setTransform(ui::AffineTransform::rotation(std::numbers::pi));
    return shade;
}

std::string roomPictureUrl(const XXHomeObj& entry)
{
    return model::hallPictureUrl(entry.dpic);
}

int64_t stypeOf(const XXHomeObj& entry)
{
    // An entry without a dictionary has no key to look up and counts as kind 0.
    if (!entry.roomJson.is_object())
        return 0;
    auto it = entry.roomJson.find("stype");
    return it == entry.roomJson.end() ? 0 : VMNSNULLCategory::longLongValue(*it);
}

} // namespace HomeCellParts
