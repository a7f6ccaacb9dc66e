/*
 * Creates the card's subviews and their fixed styling in the constructor, then leaves the final
 * layout and content to loadImageWithUrl. The constructor ends with that call, so a new card and a
 * reused one take the same path. The picture arrives through WebImage, which is handed the image
 * view to fill.
 */
#include "app_kit/widgets/UIWebImageView.h"

#include "platform/ui/WebImage.h"

UIWebImageView::UIWebImageView(ui::Rect frame, const std::string& urlPath, int32_t style) : UIView(frame)
{
    setBackgroundColor(ui::whiteColor());
    setShadowColor(ui::lightGrayColor());
    setShadowOffset(ui::Size{0.1, 0});
    setShadowOpacity(0.5);
    const double width = frame.width();
    m_imageView = ui::make<ui::UIImageView>(ui::Rect(5, 2.5, 90, 90));
    m_imageView->setUserInteractionEnabled(true);
    m_imageView->setBackgroundColor(ui::clearColor());
    m_imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    addSubview(m_imageView);
    m_style = style;
    m_titleLabel = ui::make<ui::UILabel>(ui::Rect(5, m_imageView->frame().maxY(), width - 10, 15));
    m_titleLabel->setBackgroundColor(ui::clearColor());
    m_titleLabel->setTextColor(ui::rgb(102, 102, 102));
    m_titleLabel->setFont(platform::Font::boldSystemFont(10));
    addSubview(m_titleLabel);
    m_badyIconImageView = ui::make<ui::UIImageView>(ui::Rect(5, m_titleLabel->frame().maxY(), 12.5, 12.5));
    m_badyIconImageView->setImage(ui::UIImage::imageNamed("Icon_he.png"));
    addSubview(m_badyIconImageView);
    const ui::Rect icon = m_badyIconImageView->frame();
    m_subTitleLabe = ui::make<ui::UILabel>(
        ui::Rect(icon.maxX() + 2.5, icon.y() + 2, width - 7.5 - (icon.maxX() + 2.5), 13));
    m_subTitleLabe->setBackgroundColor(ui::clearColor());
    m_subTitleLabe->setTextColor(ui::rgb(254, 145, 16));
    m_subTitleLabe->setFont(platform::Font::boldSystemFont(9));
    addSubview(m_subTitleLabe);
    // Replaces the frames given above: the image view moves from 90 by 90 at (5, 2.5) to 100 by 90
    // at the origin. The title is empty and the count reads "0" until the next load.
    loadImageWithUrl(urlPath, {}, 0, 90);
}

void UIWebImageView::loadImageWithUrl(const std::string& url, const std::string& title, int count, double imageHeight)
{
    const double width = frame().width();
    // The frames are set from top to bottom because each one reads the edge of the one before.
    // With a width of 100 and a picture height of 90, the title starts at 90, the icon at 105 and
    // the count at x 20 with a width of 72.5. The card's own frame is not changed.
    m_imageView->setFrame(ui::Rect(0, 0, 100, imageHeight));
    m_titleLabel->setFrame(ui::Rect(5, m_imageView->frame().maxY(), width - 10, 15));
    m_badyIconImageView->setFrame(ui::Rect(5, m_titleLabel->frame().maxY(), 12.5, 12.5));
    const ui::Rect icon = m_badyIconImageView->frame();
    m_subTitleLabe->setFrame(ui::Rect(icon.maxX() + 2.5, icon.y(), width - 7.5 - (icon.maxX() + 2.5), 13));
    m_titleLabel->setText(title);
    m_subTitleLabe->setText(std::to_string(count));
    // Clears the previous picture, so a reused card does not show it during the load; with an
    // empty URL the card stays without a picture.
    m_imageView->setImage(nullptr);
    setContentMode(ui::ContentMode::ScaleAspectFit);
    if (!url.empty())
        WebImage::setImageWithURL(m_imageView, url);
}
