/*
 * Drives LrcView on a virtual clock and a 320 by 480 screen and checks what it paints. Most tests
 * load lyric text, set a time and draw into a recorder, so they compare texts, positions, colours
 * and clips without looking at pixels. Others send touches through a window, or count the
 * rectangles the view asks to have redrawn. The last one renders a real picture and compares it
 * with a stored one.
 */
#include "karaoke/LrcView.h"
#include "platform/MainLoop.h"
#include "platform/TextLayout.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIWindow.h"
#include "support/GoldenImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace {

using ui::Point;
using ui::Rect;

// One paint call. An icon entry carries just its position and leaves the text, font and colour at
// their defaults; for text, the shadow is reduced to whether one was passed.
struct Drawn {
    bool icon = false;
    std::string text;
    platform::Font font;
    Point at;
    ui::Color color;
    std::optional<Rect> clip;
    bool shadow = false;
};

// Stands in for the real painter and keeps the calls in paint order, which the tests rely on when
// they pick an entry by its index.
class Recorder : public LrcPainter {
public:
    void drawIcon(const ui::UIImage&, Point at) override { items.push_back(Drawn{true, {}, {}, at, {}, {}, false}); }
    void drawText(const std::string& text, const platform::Font& font, Point at, const ui::Color& color,
                  const std::optional<Rect>& clip, const std::optional<LrcTextShadow>& shadow) override
    {
        items.push_back(Drawn{false, text, font, at, color, clip, shadow.has_value()});
    }
    size_t icons() const { return size_t(std::count_if(items.begin(), items.end(), [](auto& d) { return d.icon; })); }
    std::vector<Drawn> texts() const
    {
        std::vector<Drawn> out;
        std::copy_if(items.begin(), items.end(), std::back_inserter(out), [](auto& d) { return !d.icon; });
        return out;
    }
    // The distinct line texts drawn, in order.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const Drawn& d : items) {
            // Drops a text only when it repeats the one just before, so a line painted in three
            // passes counts once, but one painted again after another line shows up again: w498,
            // w499, w498.
            if (!d.icon && (out.empty() || out.back() != d.text))
                out.push_back(d.text);
        }
        return out;
    }
    std::vector<Drawn> items;
};

// Records the index and start time of each reported line. The view is given a plain pointer to it,
// so a test has to detach it before it goes out of scope.
class Delegate : public LrcViewDelegate {
public:
    void lineStart(int32_t index, int32_t startTime) override { calls.emplace_back(index, startTime); }
    std::vector<std::pair<int32_t, int32_t>> calls;
};

// Measures with the platform's own text layout, so expected widths and positions follow the fonts
// of the machine running the test instead of fixed numbers.
double widthOf(const std::string& text, const platform::Font& font)
{
    return platform::TextLayout::measure(text, platform::TextStyle{font}).width;
}

bool sameColor(const ui::Color& a, const ui::Color& b)
{
    return ui::sameColor(a, b);
}

// In 8-bit channels this is 255, 210, 102, the colour the pixel count of the picture test looks
// for.
const ui::Color kSung{1.0, 210.0 / 255, 0.4, 1};

// Three lines of one second each from 1 s, two words each.
const char* kThreeLines = "[total:4000]\n[start:0]"
                          "\n[1000,1000]<0,500,0>one<500,500,0>first"
                          "\n[2000,1000]<0,500,0>two<500,500,0>second"
                          "\n[3000,1000]<0,500,0>three<500,500,0>third";

// The main loop, the screen bounds and the application are shared by the whole process. They are
// set up before each test and the application is reset again afterwards, so no window or touch
// state passes from one test to the next.
class LrcViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::MainLoop::main().bindToCurrentThread();
        platform::MainLoop::main().useVirtualClock(true);
        ui::setMainScreenBounds(Rect(0, 0, 320, 480));
        ui::UIApplication::sharedApplication().reset();
    }
    void TearDown() override
    {
        ui::UIApplication::sharedApplication().reset();
        platform::MainLoop::main().useVirtualClock(false);
    }

    // The text is set before dataInit, which turns it into lines. The default frame has room for
    // the countdown and two rows of text.
    static std::shared_ptr<LrcView> loaded(const std::string& text, Rect frame = Rect(0, 0, 320, 110))
    {
        auto view = ui::make<LrcView>(frame);
        view->setSoundLrcString(text);
        view->dataInit();
        return view;
    }

    // Sets the time, then draws the full bounds into a fresh recorder, so the result holds this
    // one pass and nothing from earlier ones.
    static Recorder redraw(LrcView& view, double t)
    {
        view.setCurrentTime(t);
        Recorder recorder;
        view.drawWith(recorder, view.bounds());
        return recorder;
    }
};

TEST_F(LrcViewTest, CountdownIconsBeforeTheFirstLine)
{
    // The time between the countdown's icons is a quarter of the first line's start, but 1000 ms
    // for a start of 10000. That gives 3999 / 1000 + 1 = 4 icons at 6001 and 1 / 1000 + 1 = 1 at
    // 9999.
    struct Row {
        double firstLine;
        double t;
        size_t icons;
    };
    const Row rows[] = {
        {3000, 0, 5},    // a unit of 3000 / 4 = 750 ms: 3000 / 750 + 1
        {3000, 2500, 1}, // 500 / 750 + 1, truncated
        {3000, 3000, 0}, // singing has started
        {10000, 6000, 0}, // 4000 ms before: not yet
        {10000, 6001, 4}, // a unit of 1000 ms
        {10000, 9999, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.firstLine << " at " << row.t);
        auto view = loaded("[start:0]\n[" + std::to_string(int(row.firstLine)) + ",1000]<0,1000,0>la");
        EXPECT_EQ(view->startSingTime(), row.firstLine);
        const Recorder drawn = redraw(*view, row.t);
        ASSERT_EQ(drawn.icons(), row.icons);
        // The icons are painted first, so the leading entries are theirs: x is 10, 31, 52 and so
        // on, 16 for the icon and 5 for the gap.
        for (size_t i = 0; i < drawn.icons(); ++i)
            EXPECT_EQ(drawn.items[i].at, (Point{10 + double(i) * (16 + 5), 10}));
    }
}

TEST_F(LrcViewTest, TwoLinesAtATimeAndNothingBetweenOrAfterThem)
{
    // In this text a line is [start,duration] and a word <offset,duration,0>, in milliseconds,
    // with the word's offset counted from the start of its line.
    auto view = loaded(kThreeLines);
    // Before singing: the first two lines, not started (black, blue, then the
    // singer colour with its shadow), under the countdown.
    Recorder drawn = redraw(*view, 500);
    // The first line starts at 1000, so the unit is 250 ms, and 500 / 250 + 1 = 3.
    EXPECT_EQ(drawn.icons(), 3u);
    // Each word is followed by a space, the last one too, which matters for the measured widths.
    EXPECT_EQ(drawn.lines(), (std::vector<std::string>{"one first ", "two second "}));
    const auto texts = drawn.texts();
    // Two lines of three passes each: entries 0 to 2 belong to the first line, 3 to 5 to the
    // second.
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0].at, (Point{10, 51}));
    EXPECT_TRUE(sameColor(texts[0].color, ui::blackColor()));
    EXPECT_TRUE(sameColor(texts[1].color, (ui::Color{0.27, 0.741, 0.914, 1})));
    EXPECT_TRUE(sameColor(texts[2].color, ui::whiteColor()));
    EXPECT_TRUE(texts[2].shadow);
    // The odd line is right-aligned on the second row.
    const double width = widthOf("two second ", texts[3].font);
    // The right edge is 10 short of the 320 wide view. Entry 4 is the middle pass of the second
    // line.
    EXPECT_EQ(texts[4].at, (Point{320 - width - 10, 40 + 36}));

    EXPECT_EQ(redraw(*view, 2500).lines(), (std::vector<std::string>{"two second ", "three third "}));
    // At a line's exact start no line holds the time.
    EXPECT_TRUE(redraw(*view, 3000).items.empty());
    // The last line has no next one to show beside it.
    EXPECT_EQ(redraw(*view, 3500).lines(), (std::vector<std::string>{"three third "}));
    // 4000 is the exact end of the last line, and the end of a line doesn't belong to it either.
    EXPECT_TRUE(redraw(*view, 4000).items.empty());
    EXPECT_TRUE(redraw(*view, 9000).items.empty());
    // A seek backwards finds the line again from the first one.
    EXPECT_EQ(redraw(*view, 1500).lines(), (std::vector<std::string>{"one first ", "two second "}));
}

TEST_F(LrcViewTest, TheDelegateHearsOfEachNewLineOnce)
{
    auto view = loaded(kThreeLines);
    Delegate delegate;
    view->setDelegate(&delegate);
    for (int t = 0; t <= 4500; t += 100)
        redraw(*view, t);
    // Many redraws fall within each line, yet each is reported once, with its own start time from
    // the text. The first line isn't reported.
    EXPECT_EQ(delegate.calls, (std::vector<std::pair<int32_t, int32_t>>{{1, 2000}, {2, 3000}}));
    // The delegate is declared after the view and so is destroyed before it; detaching it leaves
    // the view no dangling pointer.
    view->setDelegate(nullptr);
}

TEST_F(LrcViewTest, SungWidthFollowsTheWords)
{
    // "long" lasts 3000 ms and is coloured over its first 2000 ms.
    auto view = loaded("[1000,4000]<0,3000,0>long<3000,1000,0>tail");
    // Returns the width of the clip around the sung part, which is the first of the two entries
    // while a line with no successor is sung.
    const auto sungAt = [&](double t) {
        const Recorder drawn = redraw(*view, t);
        EXPECT_EQ(drawn.items.size(), 2u);
        EXPECT_TRUE(sameColor(drawn.items[0].color, kSung));
        return drawn.items[0].clip->width();
    };
    const platform::Font font = redraw(*view, 1500).items[0].font;
    EXPECT_EQ(font, (platform::Font{"Arial", {}, 20, true, 0}));
    const double longWidth = widthOf("long ", font), tailWidth = widthOf("tail ", font);
    // The times are absolute and the line starts at 1000, so 2000 is 1000 ms into the 2000 ms over
    // which "long" is coloured: half its width.
    EXPECT_DOUBLE_EQ(sungAt(2000), longWidth / 2);
    EXPECT_DOUBLE_EQ(sungAt(3000), longWidth);
    // 2900 ms into the line "long" is still being held, so the coloured width stays where it was.
    EXPECT_DOUBLE_EQ(sungAt(3900), longWidth);
    // 3250 ms into the line is 250 ms into "tail", a quarter of its 1000 ms.
    EXPECT_DOUBLE_EQ(sungAt(4250), longWidth + tailWidth / 4);
    // The rest of the line in the singer's colour, from where the sung part ends.
    const Recorder drawn = redraw(*view, 4250);
    EXPECT_DOUBLE_EQ(drawn.items[1].clip->x(), 10 + longWidth + tailWidth / 4);
    EXPECT_TRUE(sameColor(drawn.items[1].color, ui::whiteColor()));
}

TEST_F(LrcViewTest, AWideLineStepsDownToASmallerFontButNotBelowTwelve)
{
    const std::string medium = "一二三四五六七八九十一二三四五六七";
    const std::string huge = medium + medium + medium;
    auto view = loaded("[1000,1000]<0,1000,0>" + medium + "\n[2000,1000]<0,1000,0>" + huge);
    const auto drawn = redraw(*view, 500).texts();
    ASSERT_EQ(drawn.size(), 6u);
    const platform::Font mediumFont = drawn[0].font;
    EXPECT_TRUE(mediumFont.family.empty());
    EXPECT_LT(mediumFont.pointSize, 20);
    EXPECT_GT(mediumFont.pointSize, 12);
    // 300 is the view's width less 10 on each side. Together with the next check, which fails to
    // fit at one point more, this shows that the largest fitting size was taken.
    EXPECT_LE(widthOf(medium, mediumFont), 300);
    EXPECT_GT(widthOf(medium, platform::Font::systemFont(mediumFont.pointSize + 1)), 300);
    const platform::Font hugeFont = drawn[3].font;
    EXPECT_EQ(hugeFont, platform::Font::systemFont(12));
    // Three times the text doesn't fit even at 12, so the line is left too wide rather than made
    // smaller.
    EXPECT_GT(widthOf(huge, hugeFont), 300);
}

TEST_F(LrcViewTest, HasLrcWhileAWordIsSung)
{
    // "a" runs from 1000 to 2000, "b" from 2000 to 9000 and "c" from 9000 to 10000.
    auto view = loaded("[1000,8000]<0,1000,0>a<1000,7000,0>b\n[9000,1000]<0,1000,0>c");
    struct Row {
        double t;
        bool sung;
    };
    // "b" is the line's last word, from 2000 ms: sung for 5000 ms of its 7000.
    const Row rows[] = {{1000, false}, {1500, true}, {2000, false}, {2001, true},
                        {6999, true},  {7001, false}, {9500, true}, {10500, false}};
    // The exact start of a word doesn't count as sung, hence false at 1000 and 2000. "c" is a last
    // word too, but at 1000 ms it ends well before the 5000 ms limit.
    for (const Row& row : rows)
        EXPECT_EQ(view->hasLrc(row.t), row.sung) << row.t;
}

TEST_F(LrcViewTest, DraggingMovesItUpAndDownWithinTheScreen)
{
    auto window = ui::make<ui::UIWindow>();
    window->makeKeyAndVisible();
    auto host = ui::make<ui::UIView>(Rect(0, 0, 320, 480));
    window->addSubview(host);
    auto view = loaded(kThreeLines, Rect(20, 300, 300, 100));
    host->addSubview(view);
    // Added after the lyrics, so it lies in front of them until the drag brings the lyrics
    // forward.
    auto other = ui::make<ui::UIView>(Rect(0, 0, 320, 40));
    host->addSubview(other);

    ui::UIEvents::pan(*window, Point{100, 320}, Point{100, 340});
    EXPECT_EQ(host->subviews().back(), view); // brought to the front
    // The centre starts at (170, 350). The drag of 20 takes y to 370, and x becomes half the
    // view's width, which puts its left edge at 0.
    EXPECT_EQ(view->center(), (Point{150, 370}));
    EXPECT_EQ(view->frame().x(), 0);
    // Limited to half its height plus 50 from either edge of the screen.
    ui::UIEvents::pan(*window, Point{100, 330}, Point{100, 470});
    // 370 + 140 would be 510; the limit is 480 less half the height, 50, and another 50.
    EXPECT_EQ(view->center().y, 480 - 100);
    ui::UIEvents::pan(*window, Point{100, 350}, Point{100, 2});
    EXPECT_EQ(view->center().y, 100);
}

namespace {
// Keeps the points where touches began, as they are handed to this view.
struct TouchRecorder : ui::UIView {
    using ui::UIView::UIView;
    std::vector<Point> began;
    void touchesBegan(Point p) override { began.push_back(p); }
};
}  // namespace

// A touch on the lyrics also reaches the subviews that take their touches
// alone, in their own coordinates; the others hear nothing of it.
TEST_F(LrcViewTest, ATouchBeginReachesItsExclusiveSubviews)
{
    auto window = ui::make<ui::UIWindow>();
    window->makeKeyAndVisible();
    auto view = loaded(kThreeLines, Rect(0, 300, 320, 100));
    window->addSubview(view);
    auto exclusive = ui::make<TouchRecorder>(Rect(200, 10, 100, 30));
    exclusive->setExclusiveTouch(true);
    auto plain = ui::make<TouchRecorder>(Rect(10, 10, 100, 30));
    view->addSubview(exclusive);
    view->addSubview(plain);

    ui::UIEvents::pan(*window, Point{150, 350}, Point{150, 360});
    ASSERT_EQ(exclusive->began.size(), 1u);
    // The touch is at (150, 50) in the lyrics, and the subview's origin is (200, 10), which leaves
    // (-50, 40). The subview hears of it although the point lies outside its bounds.
    EXPECT_EQ(exclusive->began.front(), (Point{-50, 40}));
    EXPECT_TRUE(plain->began.empty());
}

TEST_F(LrcViewTest, SubviewsOutsideItsBoundsTakeTouches)
{
    auto view = loaded(kThreeLines, Rect(0, 100, 320, 100));
    // Sits wholly above the lyrics, from y = -30 to 0 in their coordinates, so a hit test that
    // stopped at their bounds would miss it.
    auto caption = ui::make<ui::UIView>(Rect(10, -30, 100, 30));
    view->addSubview(caption);
    EXPECT_EQ(view->hitTest(Point{20, -10}), caption.get());
    EXPECT_EQ(view->hitTest(Point{200, 50}), view.get());
    EXPECT_EQ(view->hitTest(Point{200, -10}), nullptr);
    view->setHidden(true);
    // Hiding the lyrics takes the caption out of hit testing as well, though it isn't hidden
    // itself.
    EXPECT_EQ(view->hitTest(Point{20, -10}), nullptr);
}

TEST_F(LrcViewTest, ClearingForgetsTheLines)
{
    auto view = loaded(kThreeLines);
    // Set so that clearing has both kinds of source to forget; the lines themselves came from the
    // text.
    view->setXmlString("<lyric/>");
    view->clearLrcView();
    EXPECT_TRUE(view->soundLrcData().empty());
    EXPECT_FALSE(view->soundLrcString());
    EXPECT_FALSE(view->soundXmlString());
    EXPECT_TRUE(redraw(*view, 1500).items.empty());
}

TEST_F(LrcViewTest, XmlWinsOverText)
{
    auto view = ui::make<LrcView>(Rect(0, 0, 320, 110));
    view->setSoundLrcString(kThreeLines);
    view->setXmlString("<lyric><line at=\"2\"><word ly=\"她\" b=\"5\" e=\"6\"/></line></lyric>");
    view->dataInit();
    ASSERT_EQ(view->soundLrcData().size(), 1u);
    // The XML gives its times in seconds, so b="5" becomes 5000 ms.
    EXPECT_EQ(view->startSingTime(), 5000);
    const Recorder drawn = redraw(*view, 5500);
    ASSERT_EQ(drawn.items.size(), 2u);
    // Entry 1 is the part still to be sung. This line's part has its own colour there, the same
    // one used elsewhere for sung text, and its label is put in front of the words.
    EXPECT_TRUE(sameColor(drawn.items[1].color, kSung)); // the female part's colour
    EXPECT_EQ(drawn.items[1].text, "女：她");
}

TEST_F(LrcViewTest, PartialRedrawsFlagTheFirst500LinesOnly)
{
    std::string text = "[start:0]";
    for (int i = 0; i < 503; ++i)
        text += "\n[" + std::to_string(1000 + 100 * i) + ",100]<0,100,0>w" + std::to_string(i);
    auto view = loaded(text);
    // Before singing, lines 0 and 1 ask once for the rows' redraw.
    view->setCurrentTime(500);
    view->refrashView();
    view->refrashView();
    const Rect rows(0, 0, 320, 80);
    auto requested = view->takeRequestedRects();
    // Two requests over two refreshes: each of the two lines asks once, and the second refresh
    // adds none.
    EXPECT_EQ(std::count(requested.begin(), requested.end(), rows), 2);
    Recorder first, second;
    view->drawWith(first, rows);
    view->drawWith(second, rows);
    EXPECT_EQ(first.lines(), (std::vector<std::string>{"w0", "w1"}));
    EXPECT_TRUE(second.items.empty());

    // Line 498 sung and 499 next: their base texts are drawn once, the sung
    // text every time.
    struct Row {
        int sungLine;
        long rowRequests; // of two refreshes
        std::vector<std::string> firstDraw, secondDraw;
    };
    const Row rows500[] = {
        {498, 1, {"w498", "w499", "w498"}, {"w498"}},
        // Past the flags: asked for and drawn every time.
        {500, 2, {"w500", "w501", "w500"}, {"w500", "w501", "w500"}},
    };
    for (const Row& row : rows500) {
        SCOPED_TRACE(row.sungLine);
        view->setCurrentTime(1000 + 100 * row.sungLine + 50);
        view->refrashView();
        view->refrashView();
        requested = view->takeRequestedRects();
        EXPECT_EQ(std::count(requested.begin(), requested.end(), rows), row.rowRequests);
        Recorder firstDraw, secondDraw;
        view->drawWith(firstDraw, rows);
        view->drawWith(secondDraw, rows);
        EXPECT_EQ(firstDraw.lines(), row.firstDraw);
        EXPECT_EQ(secondDraw.lines(), row.secondDraw);
    }
}

TEST_F(LrcViewTest, GoldenPictureWithChineseText)
{
    auto host = ui::make<ui::UIView>(Rect(0, 0, 320, 110));
    // Dark, so the background counts as neither sung nor white in the pixel count below.
    host->setBackgroundColor(ui::rgb(30, 30, 40));
    auto view = loaded("[start:0]\n[1000,2000]<0,1000,0>你好<1000,1000,0>世界"
                       "\n[3000,2000]<0,1000,0>唱歌<1000,1000,0>Velmora",
                       Rect(0, 0, 320, 110));
    host->addSubview(view);
    view->setCurrentTime(2500); // "你好" sung, "世界" half
    // The picture is written to the build directory, where it can be looked at when it differs
    // from the stored one.
    const auto path = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "lrc-view.png";
    ASSERT_TRUE(ui::renderPng(*host, path));
    const platform::Image image = ui::renderImage(*host);

    EXPECT_TRUE(test_support::matchesGolden(
        image, path, std::filesystem::path(VELMORA_FIXTURES_DIR) / "karaoke" / "lrc-view.png"));

    // The sung glyphs are in the sung colour, the rest white.
    int sung = 0, white = 0;
    for (int y = 50; y < 75; ++y)
        for (int x = 10; x < 200; ++x) {
            auto p = image.pixel(x, y);
            // Allows about 15 either way around 210 and 102, so slightly blended glyph pixels
            // still count.
            if (p.r > 240 && p.g > 195 && p.g < 225 && p.b > 90 && p.b < 115)
                ++sung;
            if (p.r > 240 && p.g > 240 && p.b > 240)
                ++white;
        }
    // Counted apart from the stored picture, so a stored picture without glyphs couldn't make the
    // test pass. The minimums are low because glyph shapes depend on the font.
    EXPECT_GT(sung, 20);
    EXPECT_GT(white, 5);
}

} // namespace
