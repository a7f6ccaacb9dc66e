// A label keeps the picture of its laid-out text: drawn again with nothing
// of its own changed (a new video frame under it, an animation beside it),
// it puts that picture back instead of laying out and stroking its text.
// Any change of what it shows draws it anew, and what it puts back is what
// drawing it afresh gives.
#include "platform/MainLoop.h"
#include "platform/TextLayout.h"
#include "platform/media/MediaPlayerView.h"
#include "platform/ui/DesktopCanvas.h"
#include "support/SameCanvas.h"
#include "platform/ui/AttributedLabel.h"
#include "platform/ui/TextContainer.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

using namespace ui;

namespace {

// Counts each time the label lays its text out to draw it.
class TallyLabel : public UILabel {
public:
    using UILabel::UILabel;
    void drawTextInRect(cairo_t* cr, Rect rect) override
    {
        ++layouts;
        UILabel::drawTextInRect(cr, rect);
    }
    int layouts = 0;
};

// Outlines its text: a stroke in one colour, then the fill in its own, as
// the room's outlined labels do.
class TallyOutlinedLabel : public UILabel {
public:
    using UILabel::UILabel;
    void drawTextInRect(cairo_t* cr, Rect rect) override
    {
        if (m_inner) {
            UILabel::drawTextInRect(cr, rect);
            return;
        }
        ++layouts;
        m_inner = true;
        const Color own = textColor();
        setTextDrawingStroke(true, 2);
        setTextColor(rgb(20, 20, 160));
        UILabel::drawTextInRect(cr, rect);
        setTextDrawingStroke(false);
        setTextColor(own);
        UILabel::drawTextInRect(cr, rect);
        m_inner = false;
    }
    int layouts = 0;

private:
    bool m_inner = false;
};

UIImagePtr oneColourPicture(platform::Image::Pixel p)
{
    platform::Image image(48, 64);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, p);
    return UIImage::withBitmap(std::move(image));
}

// Where a label's ink lies on a canvas, as a reader sees it: the middle of
// what differs from the same frame without the label, each pixel weighted by
// how much it differs, in pixels; and how much differs in all.
struct LabelPictureInk {
    double x = 0, y = 0, amount = 0;
};
LabelPictureInk labelPictureInk(const DesktopCanvas& with, const DesktopCanvas& without)
{
    LabelPictureInk ink;
    for (int y = 0; y < with.pixelHeight(); ++y) {
        const auto* a = reinterpret_cast<const uint32_t*>(with.pixels() + size_t(y) * with.stride());
        const auto* b = reinterpret_cast<const uint32_t*>(without.pixels() + size_t(y) * without.stride());
        for (int x = 0; x < with.pixelWidth(); ++x) {
            int d = 0;
            for (int shift = 0; shift < 24; shift += 8)
                d += std::abs(int((a[x] >> shift) & 0xFF) - int((b[x] >> shift) & 0xFF));
            ink.x += (x + 0.5) * d;
            ink.y += (y + 0.5) * d;
            ink.amount += d;
        }
    }
    if (ink.amount > 0) {
        ink.x /= ink.amount;
        ink.y /= ink.amount;
    }
    return ink;
}

// A chat line over a still video, as the room's list shows it.
struct ChatLineScene {
    std::shared_ptr<UIWindow> window = make<UIWindow>(Rect(0, 0, 120, 160));
    std::shared_ptr<platform::MediaPlayerView> video = make<platform::MediaPlayerView>();
    std::shared_ptr<AttributedLabel> line;
    std::shared_ptr<TextContainer> text;
    ChatLineScene(const NSAttributedString& said, Rect at) : line(make<AttributedLabel>(at))
    {
        video->setFrame(Rect(0, 0, 120, 160));
        video->slot()->put(oneColourPicture({40, 90, 160, 255}));
        window->addSubview(video);
        text = std::make_shared<TextContainer>(said);
        text->layoutForWidth(110);
        line->setTextContainer(text);
        window->addSubview(line);
    }
};

// A room in small: a video filling the window, a plain and an outlined
// label over it.
struct LabelScene {
    std::shared_ptr<UIWindow> window = make<UIWindow>(Rect(0, 0, 120, 160));
    std::shared_ptr<platform::MediaPlayerView> video = make<platform::MediaPlayerView>();
    std::shared_ptr<TallyLabel> plain = make<TallyLabel>(Rect(6.5, 20.25, 100, 24));
    std::shared_ptr<TallyOutlinedLabel> outlined = make<TallyOutlinedLabel>(Rect(10, 90, 100, 30));

    LabelScene()
    {
        window->setBackgroundColor(whiteColor());
        video->setFrame(Rect(0, 0, 120, 160));
        window->addSubview(video);
        plain->setText("Evening 直播");
        plain->setTextColor(rgb(250, 250, 250));
        plain->setShadowColor(rgb(0, 0, 0));
        plain->setLabelShadowOffset(Size{1, 1});
        outlined->setText("x 12 combo");
        outlined->setFont(platform::Font::boldSystemFont(18));
        outlined->setTextColor(rgb(255, 210, 0));
        outlined->setTextAlignment(platform::TextAlignment::Center);
        window->addSubview(plain);
        window->addSubview(outlined);
        showFrame(0);
    }
    void showFrame(int n)
    {
        video->slot()->put(oneColourPicture({uint8_t(30 + 40 * (n % 5)), 90, uint8_t(200 - 30 * (n % 5)), 255}));
        video->setNeedsDisplay();
    }
    std::vector<UIWindow*> shown() { return {window.get()}; }
    int layouts() const { return plain->layouts + outlined->layouts; }
};

class LabelPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::MainLoop::main().bindToCurrentThread();
        platform::MainLoop::main().useVirtualClock(true);
    }
    void TearDown() override { platform::MainLoop::main().useVirtualClock(false); }
};

} // namespace

TEST_F(LabelPictureTest, ALabelOverANewVideoFrameIsNotLaidOutAgainAndLooksTheSame)
{
    LabelScene scene;
    DesktopCanvas canvas(Size{120, 160}, 2);
    canvas.draw(scene.shown());
    scene.showFrame(1);
    canvas.draw(scene.shown());
    const int before = scene.layouts();

    for (int frame = 2; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        scene.showFrame(frame);
        canvas.draw(scene.shown());
        // The labels are put back over the new frame as they were, not
        // drawn again ...
        const auto& drawn = canvas.lastDrawnViews();
        EXPECT_EQ(std::find(drawn.begin(), drawn.end(), scene.plain.get()), drawn.end());
        EXPECT_EQ(std::find(drawn.begin(), drawn.end(), scene.outlined.get()), drawn.end());
        // ... nor laid out.
        EXPECT_EQ(scene.layouts(), before);

        LabelScene fresh;
        fresh.showFrame(frame);
        DesktopCanvas afresh(Size{120, 160}, 2);
        afresh.draw(fresh.shown());
        EXPECT_TRUE(test_support::sameCanvas(canvas, afresh));
    }
}

TEST_F(LabelPictureTest, EachChangeOfWhatALabelShowsDrawsItAnew)
{
    struct Case {
        const char* name;
        std::function<void(LabelScene&)> change;
        bool drawsAnew = true;
        // Where a label that kept its pixels shows them, drawn afresh: a
        // move puts them on the nearest whole pixel of where it went.
        std::function<void(LabelScene&)> shown = nullptr;
    };
    const Case cases[] = {
        {"its text", [](LabelScene& s) { s.plain->setText("Morning 直播"); }},
        {"an attributed text",
         [](LabelScene& s) {
             NSAttributedString text("big small", platform::Font::systemFont(15), rgb(240, 240, 240));
             text.addColor(rgb(255, 80, 80), NSRange{0, 3});
             s.plain->setAttributedText(text);
         }},
        {"its font", [](LabelScene& s) { s.plain->setFont(platform::Font::systemFont(13)); }},
        {"its colour", [](LabelScene& s) { s.plain->setTextColor(rgb(120, 255, 120)); }},
        {"its shadow's colour", [](LabelScene& s) { s.plain->setShadowColor(rgb(200, 0, 0)); }},
        {"its shadow's offset", [](LabelScene& s) { s.plain->setLabelShadowOffset(Size{2, 0}); }},
        {"no shadow", [](LabelScene& s) { s.plain->setShadowColor(std::nullopt); }},
        {"its alignment", [](LabelScene& s) { s.plain->setTextAlignment(platform::TextAlignment::Right); }},
        {"its lines", [](LabelScene& s) {
             s.plain->setText("a longer text that wraps onto a second line");
             s.plain->setNumberOfLines(2);
         }},
        {"its line break", [](LabelScene& s) { s.plain->setLineBreakMode(LineBreakMode::Clip); }},
        {"its size", [](LabelScene& s) { s.plain->setFrame(Rect(6.5, 20.25, 70, 40)); }},
        // Its pixels are the same, moved: what it kept is put back there,
        // drawn at 13 + 0 and 40 + 0.5 pixels, now at 13.6 and 41: moved
        // by 1 and -1 (to 7 and 20.25 points), and its text not laid out.
        {"a move by a fraction of a point", [](LabelScene& s) { s.plain->setFrame(Rect(6.8, 20.5, 70, 40)); }, false,
         [](LabelScene& s) { s.plain->setFrame(Rect(7, 20.25, 70, 40)); }},
        {"a move by whole pixels", [](LabelScene& s) { s.plain->setFrame(Rect(8.8, 21.5, 70, 40)); }, false,
         [](LabelScene& s) { s.plain->setFrame(Rect(9, 21.25, 70, 40)); }},
        {"the outlined label's colour", [](LabelScene& s) { s.outlined->setTextColor(rgb(0, 255, 255)); }},
        {"the outlined label's text", [](LabelScene& s) { s.outlined->setText("x 13 combo"); }},
    };
    LabelScene scene;
    DesktopCanvas canvas(Size{120, 160}, 2);
    int frame = 0;
    // Each drawn twice: the second draw is from what the label kept.
    auto drawTwice = [&] {
        for (int i = 0; i < 2; ++i) {
            scene.showFrame(++frame);
            canvas.draw(scene.shown());
        }
    };
    drawTwice();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const int before = scene.layouts();
        const uint64_t laidOut = platform::TextLayout::layoutsMade();
        cases[i].change(scene);
        drawTwice();
        if (cases[i].drawsAnew) {
            EXPECT_GT(scene.layouts(), before);
        } else {
            EXPECT_EQ(scene.layouts(), before);
            EXPECT_EQ(platform::TextLayout::layoutsMade(), laidOut);
        }
        // Then kept: a third frame lays nothing out.
        const int kept = scene.layouts();
        scene.showFrame(++frame);
        canvas.draw(scene.shown());
        EXPECT_EQ(scene.layouts(), kept);

        LabelScene fresh;
        for (size_t k = 0; k <= i; ++k)
            (cases[k].shown ? cases[k].shown : cases[k].change)(fresh);
        fresh.showFrame(frame);
        DesktopCanvas afresh(Size{120, 160}, 2);
        afresh.draw(fresh.shown());
        EXPECT_TRUE(test_support::sameCanvas(canvas, afresh));
        if (!cases[i].shown)
            continue;
        // What a reader sees of the moved label: its text where a label
        // drawn afresh at its exact place shows it, within the half pixel
        // the kept pixels snap by, and as much of it.
        LabelScene exact, bare;
        for (size_t k = 0; k <= i; ++k) {
            cases[k].change(exact);
            cases[k].change(bare);
        }
        bare.plain->setHidden(true);
        exact.showFrame(frame);
        bare.showFrame(frame);
        DesktopCanvas atExact(Size{120, 160}, 2), without(Size{120, 160}, 2);
        atExact.draw(exact.shown());
        without.draw(bare.shown());
        const LabelPictureInk put = labelPictureInk(canvas, without), meant = labelPictureInk(atExact, without);
        ASSERT_GT(meant.amount, 0);
        EXPECT_LE(std::abs(put.x - meant.x), 0.55);
        EXPECT_LE(std::abs(put.y - meant.y), 0.55);
        EXPECT_NEAR(put.amount / meant.amount, 1, 0.05);
    }

    // The same labels on a screen of another scale.
    const int before = scene.layouts();
    DesktopCanvas sharper(Size{120, 160}, 3);
    sharper.draw(scene.shown());
    EXPECT_GT(scene.layouts(), before);
}

// A chat line sliding up the room's list: its glyphs are drawn for its
// first looks, then its pixels move with it, by fractions of a pixel too,
// and look as the line drawn afresh where they land.
TEST_F(LabelPictureTest, AChatLineThatMovesKeepsItsPixels)
{
    struct ChatScene : ChatLineScene {
        ChatScene() : ChatLineScene(said(), Rect(4, 100.25, 110, 20)) {}
        static NSAttributedString said()
        {
            NSAttributedString chat("Ann: hello 你好", platform::Font::systemFont(13), whiteColor());
            chat.addColor(rgb(255, 182, 88), NSRange{0, 4});
            return chat;
        }
    };
    ChatScene scene;
    DesktopCanvas canvas(Size{120, 160}, 2);
    canvas.draw({scene.window.get()});
    scene.line->setFrame(Rect(4, 99.25, 110, 20));
    canvas.draw({scene.window.get()});
    const uint64_t drawn = TextContainer::draws();
    const uint64_t laidOut = platform::TextLayout::layoutsMade();
    // Up by whole pixels, then by a fraction of one: 198.5 + 0.5 - 0.5 puts
    // its pixels at 198 (99 points) where the text now is at 198.6.
    for (double y : {98.75, 98.25, 99.3}) {
        SCOPED_TRACE(y);
        scene.line->setFrame(Rect(4, y, 110, 20));
        canvas.draw({scene.window.get()});
        EXPECT_EQ(TextContainer::draws(), drawn) << "the line's glyphs were drawn again";
        EXPECT_EQ(platform::TextLayout::layoutsMade(), laidOut);
    }
    ChatScene fresh;
    fresh.line->setFrame(Rect(4, 99.25, 110, 20));
    DesktopCanvas afresh(Size{120, 160}, 2);
    afresh.draw({fresh.window.get()});
    EXPECT_TRUE(test_support::sameCanvas(canvas, afresh));
    // What it shows changing draws its glyphs again.
    scene.line->setHighlightedLinkColor(redColor());
    scene.line->setNeedsDisplay();
    canvas.draw({scene.window.get()});
    EXPECT_GT(TextContainer::draws(), drawn);
}

// The room's chat keeps the text container of a line and may write a new
// text into it and lay it out again (a name resolved late): the line moved
// afterwards shows the new text, not the pixels kept of the old.
TEST_F(LabelPictureTest, AChatLineWhoseContainerChangesInPlaceShowsItsNewText)
{
    struct InPlaceChatScene : ChatLineScene {
        explicit InPlaceChatScene(const std::string& said)
            : ChatLineScene(NSAttributedString(said, platform::Font::systemFont(13), whiteColor()), Rect(4, 100, 110, 20))
        {
        }
    };
    InPlaceChatScene scene("Ann: hello");
    DesktopCanvas canvas(Size{120, 160}, 2);
    canvas.draw({scene.window.get()});
    // Drawn a second time as it was, the line keeps its pixels.
    scene.line->setFrame(Rect(4, 99, 110, 20));
    canvas.draw({scene.window.get()});
    const uint64_t drawn = TextContainer::draws();
    scene.line->setFrame(Rect(4, 100, 110, 20));
    canvas.draw({scene.window.get()});
    ASSERT_EQ(TextContainer::draws(), drawn) << "the line's pixels were not kept";
    scene.text->attributedText() = NSAttributedString("Bob: 再见 bye", platform::Font::systemFont(13), whiteColor());
    scene.text->layoutForWidth(110);
    scene.line->setFrame(Rect(4, 98, 110, 20));
    canvas.draw({scene.window.get()});

    InPlaceChatScene fresh("Bob: 再见 bye");
    fresh.line->setFrame(Rect(4, 98, 110, 20));
    DesktopCanvas afresh(Size{120, 160}, 2);
    afresh.draw({fresh.window.get()});
    EXPECT_TRUE(test_support::sameCanvas(canvas, afresh)) << "the line shows the text it had before";
}

TEST_F(LabelPictureTest, TheKeptPicturesStayWithinTheirBudgetAndGoWithTheirLabels)
{
    // Pictures other cases' labels still keep: ours may push them out.
    const size_t othersBefore = UILabel::keptPictureBytes();
    // Two hundred large labels at a large scale, far more than the budget.
    auto window = make<UIWindow>(Rect(0, 0, 400, 800));
    std::vector<std::shared_ptr<UILabel>> labels;
    for (int i = 0; i < 200; ++i) {
        auto label = make<UILabel>(Rect(0, 4 * i % 700, 400, 100));
        label->setText("label " + std::to_string(i) + " with a text long enough to fill its width, and more");
        label->setNumberOfLines(0);
        window->addSubview(label);
        labels.push_back(label);
    }
    DesktopCanvas canvas(Size{400, 800}, 3);
    for (int round = 0; round < 3; ++round) {
        canvas.invalidate();
        canvas.draw({window.get()});
        EXPECT_LE(UILabel::keptPictureBytes(), UILabel::kKeptPictureBudget);
    }
    EXPECT_GT(UILabel::keptPictureBytes(), UILabel::kKeptPictureBudget / 2);
    labels.clear();
    window.reset();
    EXPECT_LE(UILabel::keptPictureBytes(), othersBefore);
}
