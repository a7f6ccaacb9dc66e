#include "KitFixture.h"

#include "platform/TextLayout.h"
#include "platform/Utf16.h"
#include "platform/ui/AttributedLabel.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIWindow.h"

#include <any>
#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace ui;
using kit_test::KitTest;
using platform::Font;
using platform::Image;
using platform::TextLayout;
using platform::TextStyle;

namespace {

const Font kFont = Font::systemFont(18);
const double kWidth = 375 * 0.25 * 3; // three quarters of the screen
constexpr double kSpacing = 2;

// The plain one-font measure of the same characters: another path through
// the text engine that the attributed layout must agree with.
Size plain(const std::string& text, double width = TextStyle::unlimited)
{
    TextStyle style;
    style.font = kFont;
    style.maxWidth = width;
    return TextLayout::measure(text, style);
}

std::shared_ptr<TextContainer> laidOut(NSAttributedString text)
{
    auto c = std::make_shared<TextContainer>(std::move(text));
    c->setLinesSpacing(kSpacing);
    c->layoutForWidth(kWidth);
    return c;
}

struct Taps : AttributedLabelDelegate {
    std::vector<int64_t> ids;
    int withoutData = 0;
    void attributedLabelTappedLink(AttributedLabel&, const NSAttributedString::Run& run) override
    {
        if (const auto* id = std::any_cast<int64_t>(&run.link->data))
            ids.push_back(*id);
        else
            ++withoutData;
    }
};

} // namespace

TEST_F(KitTest, AttributedTextLaysOutForThreeQuartersOfTheScreenWithLineSpacing)
{
    const double line = TextLayout::lineHeight(kFont);
    const std::string cjk = "系统消息:恭喜小明送出了一个超级火箭给主播大家一起来围观吧还有更多礼物";
    const std::string stx = "\x02";
    struct Case {
        const char* why;
        std::string text;
        std::string sameWidthAs; // plain text of the same width
        int lines;
        size_t units;
    } cases[] = {
        // One line: the height is one line's, no spacing added below it.
        {"latin, one line", "  Ann: hello", "  Ann: hello", 1, 12},
        // Wraps at the width: spacing goes between the lines only.
        {"CJK wraps", cjk, cjk, 0, platform::utf16::length(cjk)},
        // An emoji outside the basic plane counts two units.
        {"emoji inside", "hi \xF0\x9F\x98\x80 there", "hi \xF0\x9F\x98\x80 there", 1, 11},
        // Placeholders stay in the text and take no width.
        {"U+0002 inside", "ab" + stx + stx + stx + "cd", "abcd", 1, 7},
        {"only U+0002", stx + stx, "", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        NSAttributedString text(c.text, kFont, whiteColor());
        EXPECT_EQ(text.length(), c.units);
        auto container = laidOut(text);
        EXPECT_EQ(container->attributedText().string(), c.text);
        const Size ref = plain(c.sameWidthAs, kWidth);
        const int lines = c.lines ? c.lines : int(std::lround(ref.height / line));
        if (!c.lines) {
            EXPECT_GE(lines, 2);
        }
        EXPECT_NEAR(container->textWidth(), ref.width, 0.01);
        EXPECT_LE(container->textWidth(), kWidth);
        EXPECT_NEAR(container->textHeight(), lines * line + (lines - 1) * kSpacing, 0.5);
    }

    // An attachment on the last placeholder takes its own width and, being
    // taller than the text, makes the line taller.
    NSAttributedString gift("ab" + stx + stx + stx + "cd" + stx, kFont, whiteColor());
    gift.addImage(UIImage::withBitmap(Image(24, 24)), Size{24, 24}, NSRange{7, 1});
    auto withPicture = laidOut(gift);
    EXPECT_NEAR(withPicture->textWidth(), plain("abcd").width + 24, 0.01);
    ASSERT_EQ(withPicture->attachmentRects().size(), 1u);
    Rect r = withPicture->attachmentRects()[0].second;
    EXPECT_NEAR(r.x(), plain("abcd").width, 0.01);
    EXPECT_EQ(r.size, (Size{24, 24}));
    EXPECT_GE(r.y(), -0.01);
    EXPECT_LE(r.maxY(), withPicture->textHeight() + 0.01);
}

TEST_F(KitTest, AttributedLabelReportsTapsOnLinkGlyphsOnly)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    // A chat line: a badge view in place of the first space, then a name
    // link after an emoji, the name's data its user id.
    const std::string head = "  \xF0\x9F\x98\x80" "Ann:";
    const std::string line = head + " hello \xE4\xBD\xA0\xE5\xA5\xBD";
    NSAttributedString text(line, kFont, whiteColor());
    auto badge = make<UIView>();
    badge->setBackgroundColor(yellowColor());
    text.addView(badge, Size{24, 12}, NSRange{0, 1});
    const NSRange name = text.rangeOfString("Ann:");
    EXPECT_EQ(name, (NSRange{4, 4})) << "the emoji before it counts two units";
    text.addLink(int64_t(12345), rgb(255, 182, 88), name);
    auto container = laidOut(text);

    auto label = make<AttributedLabel>(Rect(10, 100, kWidth, 0));
    label->setTextContainer(container);
    label->sizeToFit();
    label->setHighlightedLinkColor(redColor());
    Taps taps;
    label->setDelegate(&taps);
    window->addSubview(label);
    window->layoutIfNeeded();
    EXPECT_EQ(badge->frame().size, (Size{24, 12}));
    EXPECT_EQ(badge->superview(), label.get());

    // Where the glyphs are, from the plain measure of what comes before:
    // the badge (24 wide) takes the first space's place.
    const double nameX = 24 + plain(" \xF0\x9F\x98\x80").width;
    const double nameW = plain("Ann:").width;
    const double midY = label->frame().midY();
    struct Tap {
        const char* why;
        double x;
        std::vector<int64_t> ids;
    } cases[] = {
        {"on the name", 10 + nameX + nameW / 2, {12345}},
        {"on its first letter", 10 + nameX + 2, {12345}},
        {"on the greeting beside it", 10 + nameX + nameW + plain(" hel").width, {}},
        {"past the end of the line", 10 + container->textWidth() + 20, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        taps.ids.clear();
        UIEvents::tap(*window, Point{c.x, midY});
        EXPECT_EQ(taps.ids, c.ids);
    }

    // While pressed the link is drawn in the pressed colour.
    auto redIn = [&](const Image& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = int(nameX); x < int(nameX + nameW); ++x)
                if (auto p = image.pixel(x, y); p.r > 200 && p.g < 60 && p.b < 60)
                    ++n;
        return n;
    };
    label->setBackgroundColor(blackColor());
    const Point onName{nameX + nameW / 2, label->bounds().height() / 2};
    label->touchesBegan(onName);
    EXPECT_EQ(label->pressedLink(), 1u);
    Image pressed = renderImage(*label);
    EXPECT_GT(redIn(pressed), 20);
    label->touchesEnded(onName);
    Image released = renderImage(*label);
    EXPECT_EQ(redIn(released), 0);
    EXPECT_EQ(released.pixel(int(nameX + nameW / 2), 0).a, 255);
    if (const char* dir = std::getenv("VELMORA_TEST_PNG_DIR"))
        renderPng(*label, std::filesystem::path(dir) / "attributed-label.png");
    label->setDelegate(nullptr);
}

TEST_F(KitTest, PlainLabelsShowAttributedTextWithItsOwnFontsAndColours)
{
    // An audience count: the number bold and in the accent colour, the rest grey.
    const Font bold = Font::boldSystemFont(16), regular = Font::systemFont(14);
    NSAttributedString text("12人在看", regular, grayColor());
    const NSRange count = text.rangeOfString("12");
    text.addFont(bold, count);
    text.addColor(redColor(), count);
    auto label = make<UILabel>(Rect(0, 0, 200, 30));
    label->setBackgroundColor(whiteColor());
    label->setAttributedText(text);
    EXPECT_EQ(label->text(), "12人在看");

    TextStyle boldStyle, regularStyle;
    boldStyle.font = bold;
    regularStyle.font = regular;
    const double countW = TextLayout::measure("12", boldStyle).width;
    const double restW = TextLayout::measure("人在看", regularStyle).width;
    EXPECT_NEAR(label->sizeThatFits(Size{0, 0}).width, std::ceil(countW + restW), 1);

    Image image = renderImage(*label);
    int red = 0, redBeyond = 0, grey = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            auto p = image.pixel(x, y);
            if (p.r > 200 && p.g < 80) {
                ++red;
                if (x > countW + 1)
                    ++redBeyond;
            } else if (p.r < 170 && std::abs(p.r - p.g) < 8 && p.r == p.b) {
                ++grey;
            }
        }
    EXPECT_GT(red, 20);
    EXPECT_EQ(redBeyond, 0) << "only the count is in the accent colour";
    EXPECT_GT(grey, 20);

    label->setText("plain");
    EXPECT_FALSE(label->attributedText());
}
