/*
 * Builds a settings row from three labels and a round picture, held in place by constraints on the
 * content view. The constructor makes the four views and place ties them down; each setter swaps
 * one view and runs place again, since the old rules name the old view. The accessory picture and
 * the border lines stand outside these rules: layoutSubviews computes the accessory's frame, and
 * placeLine is given the line's frame by its caller.
 */
#include "user_center/settings/XXSettingCell.h"

#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIImage.h"

namespace {

constexpr double kLeftInset = 20;
constexpr double kCenterLeft = 150;
constexpr double kCenterRightInset = 30;
constexpr double kRightInset = 15;
constexpr double kRightLabelAfterLeft = 10;
constexpr double kPictureSide = 40;

std::shared_ptr<ui::UILabel> makeLabel(ui::Color colour, platform::TextAlignment alignment)
{
    auto label = ui::make<ui::UILabel>();
    label->setTextColor(colour);
    label->setFont(Extention::pingfangRFontWithSize(14));
    label->setTextAlignment(alignment);
    return label;
}

} // namespace

XXSettingCell::XXSettingCell(std::string reuseIdentifier) : UITableViewCell(std::move(reuseIdentifier))
{
    contentView().setBackgroundColor(ui::whiteColor());
    m_leftLable = makeLabel(ui::rgb(51, 51, 51), platform::TextAlignment::Left);
    m_centerLable = makeLabel(ui::rgb(51, 51, 51), platform::TextAlignment::Right);
    m_rightLable = makeLabel(ui::rgb(216, 61, 255), platform::TextAlignment::Right);
    m_rightImageView = ui::make<ui::UIImageView>();
    // Half of the side of 40 gives a radius of 20, a full circle. Clipping is needed as well,
    // because the aspect-fill picture can reach beyond its square.
    m_rightImageView->setCornerRadius(kPictureSide / 2);
    m_rightImageView->setClipsToBounds(true);
    m_rightImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
    m_rightImageView->setUserInteractionEnabled(true);
    // Comes last, because place uses all four views.
    place();
}

void XXSettingCell::setLeftLable(std::shared_ptr<ui::UILabel> label)
{
    // The old label must leave the content view before its pointer is replaced. The new one must
    // not be null, as the next swap calls through it, and it keeps its own font and colour.
    m_leftLable->removeFromSuperview();
    m_leftLable = std::move(label);
    place();
}

void XXSettingCell::setCenterLable(std::shared_ptr<ui::UILabel> label)
{
    m_centerLable->removeFromSuperview();
    m_centerLable = std::move(label);
    place();
}

void XXSettingCell::setRightLable(std::shared_ptr<ui::UILabel> label)
{
    m_rightLable->removeFromSuperview();
    m_rightLable = std::move(label);
    place();
}

void XXSettingCell::setRightImageView(std::shared_ptr<ui::UIImageView> view)
{
    m_rightImageView->removeFromSuperview();
    m_rightImageView = std::move(view);
    place();
}

void XXSettingCell::setAccessoryImage(const std::string& name)
{
    // An empty name takes the accessory away; a later name makes a new view.
    if (name.empty()) {
        if (m_accessory)
            m_accessory->removeFromSuperview();
        m_accessory.reset();
        return;
    }
    auto image = ui::UIImage::imageNamed(name);
    if (!m_accessory)
        m_accessory = ui::make<ui::UIImageView>();
    m_accessory->setImage(image);
    // Added to the cell itself, not to the content view, so place never touches it.
    addSubview(m_accessory);
    setNeedsLayout();
}

void XXSettingCell::layoutSubviews()
{
    UITableViewCell::layoutSubviews();
    if (!m_accessory || !m_accessory->image())
        return;
    const ui::Size size = m_accessory->image()->size();
    const ui::Rect box = bounds();
    // A picture of 8 by 14 in a cell of 375 by 45 lands at x = 375 - 15 - 8 = 352, y = 15.5.
    m_accessory->setFrame(ui::Rect(box.width() - kRightInset - size.width, (box.height() - size.height) / 2,
                                   size.width, size.height));
}

// The four views and their rules, laid again whenever one is replaced.
void XXSettingCell::place()
{
    using A = ui::NSLayoutAttribute;
    auto& content = contentView();
    // Old rules go first, or those for a replaced view would remain beside the new ones.
    content.removeConstraints(content.constraints());
    const auto box = content.shared_from_this();
    const auto rule = [&](const ui::UIViewPtr& item, A attribute, const ui::UIViewPtr& to, A toAttribute,
                          double constant) {
        content.addConstraint(ui::NSLayoutConstraint::constraintWithItem(item, attribute, ui::NSLayoutRelation::Equal,
                                                                         to, toAttribute, 1, constant));
    };
    for (const ui::UIViewPtr& view : {ui::UIViewPtr(m_leftLable), ui::UIViewPtr(m_centerLable),
                                      ui::UIViewPtr(m_rightLable), ui::UIViewPtr(m_rightImageView)}) {
        // Each view joins the content view before a rule ties the two together.
        content.addSubview(view);
        rule(view, A::CenterY, box, A::CenterY, 0);
    }
    rule(m_leftLable, A::Left, box, A::Left, kLeftInset);
    rule(m_centerLable, A::Left, box, A::Left, kCenterLeft);
    rule(m_centerLable, A::Right, box, A::Right, -kCenterRightInset);
    rule(m_rightLable, A::Right, box, A::Right, -kRightInset);
    // In a content view 375 wide the right label runs from 20 + 10 = 30 to 360; its right
    // alignment keeps a short text at the far end.
    rule(m_rightLable, A::Left, m_leftLable, A::Left, kRightLabelAfterLeft);
    rule(m_rightImageView, A::Right, box, A::Right, -kRightInset);
    // No second view: the side is a plain constant, whatever the picture's own size.
    rule(m_rightImageView, A::Width, nullptr, A::NotAnAttribute, kPictureSide);
    rule(m_rightImageView, A::Height, nullptr, A::NotAnAttribute, kPictureSide);
}

void XXSettingCell::placeLine(int64_t tag, std::optional<ui::Rect> frame, ui::Color colour)
{
    auto& content = contentView();
    // The old line with this tag goes first, so a reused cell doesn't gather lines; without a
    // frame the call only erases. Each line of a cell needs its own tag.
    if (auto* old = content.viewWithTag(tag))
        old->removeFromSuperview();
    if (!frame)
        return;
    auto line = ui::make<ui::UIView>(*frame);
    line->setTag(tag);
    line->setBackgroundColor(colour);
    content.addSubview(line);
}
