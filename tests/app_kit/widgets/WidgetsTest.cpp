/*
 * Checks the app's own widgets one at a time: badge button, progress bar, text inputs, outlined
 * label, gradient view and picture card, and then the bundle image helpers. Layout is checked
 * through frames and rectangles, and what a widget draws through the pixels of an image rendered
 * from it. Some state is set up only on the way, so the order counts: text inputs are drawn before
 * their hints or placeholder rectangles are read, and a view is tapped before text is typed into
 * it.
 */
#include "WidgetFixture.h"

#include "app_kit/widgets/BadgeButton.h"
#include "app_kit/widgets/CAGradientView.h"
#include "app_kit/widgets/GrayTextField.h"
#include "app_kit/widgets/ProgressView.h"
#include "app_kit/widgets/TransView.h"
#include "app_kit/widgets/UICustomLabel.h"
#include "app_kit/widgets/UIPlaceHolderTextView.h"
#include "app_kit/widgets/UIWebImageView.h"
#include "app_kit/widgets/XFTextField.h"
#include "app_kit/widgets/XFTextView.h"
#include "foundation/WQSize.h"
#include "platform/TextLayout.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIImageVMImageCategory.h"
#include "platform/ui/UIRender.h"

#include <cmath>

using namespace ui;
using platform::Image;
using widget_test::WidgetTest;

TEST_F(WidgetTest, BadgeButtonFitsItsWidthToItsTitle)
{
    auto badge = make<BadgeButton>(Rect(30, 40, 10, 10));
    badge->setTitle("99", ControlStateNormal);
    // Measured with the font and height the badge uses, so the expected width follows the font in
    // use; the badge adds 12 to it. The frame's origin stays, while its 10 x 10 size is replaced.
    const double text = WQSize::sizeWithFontByHeight("99", platform::Font::systemFont(13), 18).width;
    EXPECT_EQ(badge->frame(), Rect(30, 40, text + 12, 18));
    EXPECT_EQ(badge->titleColorForState(ControlStateHighlighted)->red, 1);
    ASSERT_TRUE(badge->currentBackgroundImage());
    EXPECT_EQ(badge->currentBackgroundImage()->name(), "common_btn_badge");
    EXPECT_EQ(badge->currentBackgroundImage()->bitmap().leftCapWidth(), 10);
    EXPECT_EQ(badge->currentBackgroundImage()->bitmap().topCapHeight(), 9);
}

TEST_F(WidgetTest, ProgressViewDrawsTrackThenTheProgressPart)
{
    auto bar = make<ProgressView>(Rect(0, 0, 100, 10));
    EXPECT_FALSE(bar->trackImage());
    // One pixel of plain colour each, stretched over the bar, so a column's colour tells which
    // picture was drawn there.
    Image red(1, 1), blue(1, 1);
    red.fill(Color{1, 0, 0, 1});
    blue.fill(Color{0, 0, 1, 1});
    bar->setTrackImage(UIImage::withBitmap(red, "track"));
    bar->setProgressImage(UIImage::withBitmap(blue, "progress"));
    struct Case {
        double progress;
        int blueUpTo; // columns of the progress picture
    } cases[] = {{0, 0}, {0.5, 50}, {1, 100}, {2, 100}, {NAN, 0}};
    // At 0.5 the blue part covers columns 0 to 49 of 100, so 49 is blue and 50 is not. A progress
    // of 2 is drawn as a full bar and NaN as an empty one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        bar->setProgress(c.progress);
        Image image = renderImage(*bar);
        for (int x : {0, 25, 49, 50, 75, 99}) {
            auto p = image.pixel(x, 5);
            bool isBlue = p.b > 200 && p.r < 50;
            EXPECT_EQ(isBlue, x < c.blueUpTo) << x;
        }
    }
}

TEST_F(WidgetTest, PlaceholderTextViewFadesItsHint)
{
    auto plain = make<UIPlaceHolderTextView>(Rect(0, 0, 200, 80));
    screen->view().addSubview(plain);
    // Drawn before the lookup, as the second view is below, so a missing hint does not just mean
    // that nothing has been drawn yet.
    renderImage(*plain);
    EXPECT_FALSE(plain->viewWithTag(UIPlaceHolderTextView::kHintTag)) << "no placeholder, no hint";
    plain->setText("x"); // ignored without a placeholder

    auto view = make<UIPlaceHolderTextView>(Rect(0, 100, 200, 80));
    view->setPlaceholder("说点什么吧");
    screen->view().addSubview(view);
    renderImage(*view);
    UIView* hint = view->viewWithTag(UIPlaceHolderTextView::kHintTag);
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->alpha(), 1);
    EXPECT_EQ(hint->frame().x(), 8);
    EXPECT_EQ(static_cast<UILabel*>(hint)->textColor().red, lightGrayColor().red);

    // The tap starts editing, so the typed text has a view to go to.
    UIEvents::tapView(*view);
    UIEvents::typeText("a");
    // alpha() is the value set and jumps to 0 at once; presentationAlpha() is what is seen on the
    // way there. It lies between 0 and 1 after 120 ms and has reached 0 after 320 ms.
    EXPECT_EQ(hint->alpha(), 0);
    advance(120);
    EXPECT_GT(hint->presentationAlpha(), 0);
    EXPECT_LT(hint->presentationAlpha(), 1);
    advance(200);
    EXPECT_EQ(hint->presentationAlpha(), 0);
    UIEvents::deleteBackward();
    EXPECT_EQ(hint->alpha(), 1);
    // Text set in code works as typing does.
    view->setText("hello");
    EXPECT_EQ(hint->alpha(), 0);
    view->setText("");
    EXPECT_EQ(hint->alpha(), 1);
    // Its font was taken once: a later font change does not reach it.
    platform::Font before = static_cast<UILabel*>(hint)->font();
    view->setFont(platform::Font::systemFont(30));
    renderImage(*view);
    // The draw above gave the view a chance to pass its new font on, and the hint still has the
    // old one.
    EXPECT_EQ(static_cast<UILabel*>(hint)->font(), before);
}

TEST_F(WidgetTest, TextFieldsOfFixedLooks)
{
    auto gray = make<GrayTextField>(Rect(0, 0, 200, 40));
    EXPECT_EQ(gray->textColor().red, 68 / 255.0);
    EXPECT_EQ(gray->placeholderColor()->red, 136 / 255.0);
    EXPECT_EQ(gray->placeholderFont()->pointSize, 14);
    // The placeholder sits one point lower than the bounds and keeps their size.
    EXPECT_EQ(gray->placeholderRectForBounds(Rect(0, 0, 200, 40)), Rect(0, 1, 200, 40));

    auto field = make<XFTextField>(Rect(0, 0, 200, 40));
    // Called by hand because the field is made in code; loading a nib would call it.
    field->awakeFromNib();
    field->setPlaceholder("手机号");
    field->setFont(platform::Font::systemFont(15));
    // Text is inset by 10 on both sides, 200 - 20 = 180. While editing, another 10 are kept free
    // on the right, which leaves 170.
    EXPECT_EQ(field->textRectForBounds(field->bounds()), Rect(10, 0, 180, 40));
    EXPECT_EQ(field->editingRectForBounds(field->bounds()), Rect(10, 0, 170, 40));
    // The placeholder rectangle read below is recorded by drawing, so the field is drawn with its
    // final font first.
    renderImage(*field);
    const double line = platform::TextLayout::lineHeight(field->font());
    // One line high and centred in the field's height of 40, with the same inset of 10 as the
    // text.
    EXPECT_EQ(field->lastPlaceholderRect(), Rect(10, (40 - line) / 2, 180, line));

    auto textView = make<XFTextView>(Rect(0, 0, 100, 100));
    textView->awakeFromNib();
    EXPECT_EQ(textView->cornerRadius(), 4);
    auto trans = make<TransView>();
    EXPECT_EQ(trans->backgroundColor()->alpha, 0.4);
    EXPECT_EQ(trans->frame(), Rect());
}

TEST_F(WidgetTest, CustomLabelOutlinesItsTextAndKeepsItsLook)
{
    auto host = make<UIView>(Rect(0, 0, 120, 40));
    host->setBackgroundColor(blackColor());
    auto label = make<UICustomLabel>(Rect(0, 0, 120, 40));
    label->setText("x99");
    label->setFont(platform::Font::boldSystemFont(28));
    label->setTextColor(Color{1, 0.8, 0, 1});
    label->setLabelShadowOffset(Size{1, 2});
    host->addSubview(label);
    Image image = renderImage(*host);
    // Read after drawing: painting the outline in white must not leave the label with another
    // colour or offset.
    EXPECT_EQ(label->textColor().green, 0.8);
    EXPECT_EQ(label->labelShadowOffset(), (Size{1, 2}));
    bool white = false, yellow = false;
    // Where the strokes fall depends on the font, so the whole label is searched for one pixel of
    // each colour.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            auto p = image.pixel(x, y);
            white = white || (p.r > 230 && p.g > 230 && p.b > 230);
            // The fill is red 255, green 0.8 * 255 = 204 and blue 0. The limits leave room for
            // rounding and shut out the white outline and the black behind it.
            yellow = yellow || (p.r > 230 && p.g > 180 && p.g < 220 && p.b < 40);
        }
    EXPECT_TRUE(white) << "the outline";
    EXPECT_TRUE(yellow) << "the fill";
}

TEST_F(WidgetTest, GradientViewAlphaTypeFadesAtBothEnds)
{
    auto gradient = make<CAGradientView>(Rect(0, 0, 100, 10));
    gradient->alphaType();
    EXPECT_EQ(gradient->gradientLayer().locations, (std::vector<double>{0.0002, 0.1, 0.5, 0.8, 0.9998}));
    // The points are in units of the view's size, so the gradient runs from the left edge to the
    // right one and does not change with y.
    EXPECT_EQ(gradient->startPoint(), (Point{0, 0}));
    EXPECT_EQ(gradient->endPoint(), (Point{1, 0}));
    Image image = renderImage(*gradient);
    // The first stop lies at 0.0002 * 100 = 0.02 of a column, so the middle of column 0 is already
    // a little way into the fade. That is why the limit is 20 and not 0; the right end mirrors it.
    EXPECT_LT(image.pixel(0, 5).a, 20);
    EXPECT_EQ(image.pixel(50, 5).a, 255);
    EXPECT_LT(image.pixel(99, 5).a, 20);
}

TEST_F(WidgetTest, WebImageCardLaysItsPartsOut)
{
    auto card = make<UIWebImageView>(Rect(0, 0, 100, 130), "");
    EXPECT_EQ(card->style(), 1);
    EXPECT_EQ(card->imageView().frame(), Rect(0, 0, 100, 90));
    // The title starts where the 90 high picture ends and keeps 5 free on each side. The icon and
    // the count share the row below it, at 90 + 15 = 105.
    EXPECT_EQ(card->titleLabel().frame(), Rect(5, 90, 90, 15));
    EXPECT_EQ(card->badyIconImageView().frame(), Rect(5, 105, 12.5, 12.5));
    EXPECT_EQ(card->subTitleLabe().frame(), Rect(20, 105, 72.5, 13));
    EXPECT_EQ(card->subTitleLabe().text(), "0");
    // The last argument is the title's new y, so the title moves from 90 to 60; the number 12
    // becomes the second label's text.
    card->loadImageWithUrl("", "房间", 12, 60);
    EXPECT_EQ(card->titleLabel().frame().y(), 60);
    EXPECT_EQ(card->titleLabel().text(), "房间");
    EXPECT_EQ(card->subTitleLabe().text(), "12");
    EXPECT_EQ(card->badyIconImageView().image()->name(), "Icon_he.png");
}

TEST_F(WidgetTest, BundleImagesByNameAndType)
{
    EXPECT_FALSE(VMImageCategory::imageWithName(""));
    auto live = VMImageCategory::imageWithName("live");
    ASSERT_TRUE(live);
    // Compares pointers, so the second call has to return the very same object and not an equal
    // picture.
    EXPECT_EQ(live, VMImageCategory::imageWithName("live")) << "the named-image cache";
    EXPECT_FALSE(VMImageCategory::imageWithNameType("missing", "png"));
    EXPECT_FALSE(VMImageCategory::imageWithNameType("live", ""));
    auto typed = VMImageCategory::imageWithNameType("live", "png");
    ASSERT_TRUE(typed);
    // Loading by name and type goes past that cache and gives an object of its own.
    EXPECT_NE(typed, live) << "read afresh";
    auto capped = VMImageCategory::imageWithNameTypeLiftCapWidth("live", "png", 5, 6);
    EXPECT_EQ(capped->bitmap().leftCapWidth(), 5);
    EXPECT_EQ(capped->bitmap().topCapHeight(), 6);
    EXPECT_FALSE(VMImageCategory::imageWithNameTypeLiftCapWidth("", "png", 5, 6));
}
