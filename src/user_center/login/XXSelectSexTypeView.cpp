/*
 * Lays out the card once, in the constructor, and afterwards only moves it. zovu puts it below the
 * screen and animates it to the middle. A button tap goes to onClickBtn, which turns the sender's
 * tag into the number the caller gets and then runs dismiss; a tap on the mask goes straight to
 * dismiss. That slides the card down and then takes the whole view off its parent.
 */
#include "user_center/login/XXSelectSexTypeView.h"

#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"

namespace {

constexpr double kTitleTop = 33;
constexpr double kButtonTop = 71;
constexpr double kMaleLeft = 28;
// The female button's left edge is the male width plus this: 28 of left margin and 28 between the
// buttons. With a male picture 90 wide, male spans 28 to 118 and female starts at 146.
constexpr double kFemaleExtra = 56;
constexpr double kLabelGap = 10;
constexpr double kLabelHeight = 20;

std::shared_ptr<ui::UILabel> label(ui::Rect frame, const std::string& text, const platform::Font& font, ui::Color colour)
{
    auto l = ui::make<ui::UILabel>(frame);
    l->setText(text);
    l->setFont(font);
    l->setTextColor(colour);
    l->setTextAlignment(platform::TextAlignment::Center);
    return l;
}

// A missing picture counts as 0 by 0, so its button gets an empty frame instead of a null read.
ui::Size imageSize(const ui::UIImagePtr& image) { return image ? image->size() : ui::Size{0, 0}; }

} // namespace

XXSelectSexTypeView::XXSelectSexTypeView() : XXSelectSexTypeView(ui::Rect()) {}

XXSelectSexTypeView::XXSelectSexTypeView(ui::Rect) : ui::UIView(ui::mainScreenBounds()) { buildLayout(); }

void XXSelectSexTypeView::buildLayout()
{
    setBackgroundColor(ui::Color{0, 0, 0, 0.5});
    addGestureRecognizer(ui::make<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer&) { dismiss(); }));
    contentView();
    addSubview(m_contentView);
}

ui::UIView& XXSelectSexTypeView::contentView()
{
    if (m_contentView)
        return *m_contentView;
    m_contentView = ui::make<ui::UIView>(ui::Rect(0, bounds().height(), kCardWidth, kCardHeight));
    // Only x changes: on a 375-wide screen the 275-wide card moves to x 50, still below the bottom
    // edge.
    m_contentView->setCenter(ui::Point{center().x, m_contentView->center().y});
    m_contentView->setBackgroundColor(ui::whiteColor());
    m_contentView->setCornerRadius(10);
    m_contentView->setClipsToBounds(true);
    auto& card = *m_contentView;
    card.addSubview(label(ui::Rect(0, kTitleTop, kCardWidth, 20), "亲，性别选择", Extention::pingfangMFontWithSize(16),
                          ui::rgb(51, 51, 51)));
    auto maleImage = ui::UIImage::imageNamed("male");
    auto femaleImage = ui::UIImage::imageNamed("female");
    const ui::Size maleSize = imageSize(maleImage);
    const ui::Size femaleSize = imageSize(femaleImage);
    auto male = ui::make<ui::UIButton>(ui::Rect(kMaleLeft, kButtonTop, maleSize.width, maleSize.height));
    male->setImage(maleImage, ui::ControlStateNormal);
    male->setTag(kMaleTag);
    auto female =
        ui::make<ui::UIButton>(ui::Rect(maleSize.width + kFemaleExtra, kButtonTop, femaleSize.width, femaleSize.height));
    female->setImage(femaleImage, ui::ControlStateNormal);
    female->setTag(kFemaleTag);
    const auto font = Extention::pingfangMFontWithSize(14);
    const auto grey = ui::rgb(153, 153, 153);
    for (const auto& button : {male, female}) {
        button->addTarget(this, [this](ui::UIControl& sender) { onClickBtn(static_cast<ui::UIButton&>(sender)); },
                          ui::ControlEventTouchUpInside);
        card.addSubview(button);
    }
    // Both labels sit below the male button's height, as the card was drawn.
    card.addSubview(label(ui::Rect(male->frame().x(), kButtonTop + maleSize.height + kLabelGap, maleSize.width,
                                   kLabelHeight), "男", font, grey));
    card.addSubview(label(ui::Rect(female->frame().x(), kButtonTop + maleSize.height + kLabelGap, female->frame().width(),
                                   kLabelHeight), "女", font, grey));
    return card;
}

void XXSelectSexTypeView::zovu()
{
    auto& card = contentView();
    auto frame = card.frame();
    // Back to the start below the edge, so a repeated call plays the whole entrance again.
    frame.origin.y = bounds().height();
    card.setFrame(frame);
    // The three steps take 0.2 seconds each: on a 568-high screen the card's centre goes to 284,
    // overshoots to 289 and returns to 284.
    const double mid = bounds().height() / 2;
    auto cardPtr = m_contentView;
    ui::UIView::animate(kStep, [cardPtr, mid] { cardPtr->setCenter(ui::Point{cardPtr->center().x, mid}); },
                        [cardPtr, mid](bool) {
                            ui::UIView::animate(kStep, [cardPtr, mid] {
                                cardPtr->setCenter(ui::Point{cardPtr->center().x, mid + 5});
                            }, [cardPtr, mid](bool) {
                                ui::UIView::animate(kStep, [cardPtr, mid] {
                                    cardPtr->setCenter(ui::Point{cardPtr->center().x, mid});
                                });
                            });
                        });
}

void XXSelectSexTypeView::dismiss()
{
    // The completion holds this shared pointer, so the view lives until the slide ends even if its
    // other owners let go. shared_from_this needs a view already owned by a shared pointer, so
    // dismiss can't run from the constructor.
    auto self = std::static_pointer_cast<XXSelectSexTypeView>(shared_from_this());
    auto cardPtr = m_contentView;
    const double bottom = bounds().height();
    ui::UIView::animate(kStep, [cardPtr, bottom] {
        auto frame = cardPtr->frame();
        frame.origin.y = bottom;
        cardPtr->setFrame(frame);
    }, [self](bool) { self->removeFromSuperview(); });
}

void XXSelectSexTypeView::onClickBtn(ui::UIButton& sender)
{
    if (!m_onSelectChange)
        return;
    // Tag 1000 gives 0 and tag 1001 gives 1. The block runs before the exit starts.
    m_onSelectChange(static_cast<int>(sender.tag()) - kMaleTag);
    dismiss();
}
