// The home list's two room rows as the hot list shows them: their layout on
// two screen widths, what an entry fills in, the level and family badges
// beside and on them, placeholders, reuse, and a golden picture of both.
#include "HomeFixture.h"

#include "foundation/WQSize.h"
#include "home/HomeCellParts.h"
#include "home/XXHomeHomeCell.h"
#include "home/XXHomeLiveCell.h"
#include "model/ModelContext.h"
#include "model/VMUserItem.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIRender.h"
#include "support/GoldenImage.h"
#include "support/TempAppHome.h"
#include "support/TextContrast.h"

using namespace ui;
using home_test::labelWithText;
using home_test::pictureNamed;
using home_test::rgbOf;

namespace {

// Bound at namespace scope, so the temporary home is installed during static initialisation,
// before the first test body runs.
const auto& kHome = test_support::TempAppHome::install("velmora-home");
// Red, green and blue of the count's colour, compared with what rgbOf returns. The contrast test
// spells the same colour as rgb(216, 61, 255), so the two change together.
constexpr std::array<int, 3> kAccent{216, 61, 255};

// The defaults carry expectations. Level 35 is the text looked up in the level badge, tier 3
// selects the green checked there, and family id 0 keeps the family badge hidden unless a test
// sets one.
struct Anchor {
    int64_t id = 2001;
    std::string name = "Anchor Lin";
    int32_t photo = 0;
    int32_t level = 35, tier = 3;
    int64_t familyId = 0;
    std::string familyName;
};

// Builds an entry with its user attached. The tests of the plain row pass stype 0 and those of the
// live row keep the default 1. An empty title is left empty, since replacing it is the cell's
// work.
std::shared_ptr<XXHomeObj> entry(int64_t roomId, std::string title, int32_t aud, const Anchor& anchor = {},
                                 int stype = 1)
{
    auto item = std::make_shared<XXHomeObj>();
    item->ID = roomId;
    item->title = std::move(title);
    item->aud = aud;
    // The picture name comes from the room id, so room 1002003 gets "1002003.jpg", the ending that
    // the plain row's picture URL is checked for.
    item->dpic = std::to_string(roomId) + ".jpg";
    item->pos = "Hangzhou";
    item->roomJson = {{"stype", stype}};
    auto user = std::make_shared<VMUserItem>();
    user->ID = anchor.id;
    user->setName(anchor.name);
    user->setPhoneNum(anchor.photo);
    user->acceptGiftLevel = anchor.level;
    user->acceptGiftBase = anchor.tier;
    user->familyID = anchor.familyId;
    user->familyName = anchor.familyName;
    item->setUser(user);
    return item;
}

class RoomCells : public home_test::HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        // No picture host answers: every load ends on its placeholder.
        model::setImageHost("http://127.0.0.1:1");
    }
    // Puts a row in the tree at its full size and then fills it, so setData works on a cell that
    // already has its frame. The width is read from the main screen at the time of the call, so a
    // test that changes the screen must do so first. The row stays under root() until the test
    // removes it.
    template <typename Cell> std::shared_ptr<Cell> showRow(std::shared_ptr<XXHomeObj> data, double height)
    {
        auto cell = make<Cell>();
        cell->setFrame(Rect(0, 0, mainScreenBounds().width(), height));
        root().addSubview(cell);
        cell->setData(std::move(data));
        return cell;
    }
    // The button of the row's round frame, and its background.
    static UIButton& roundFrame(UIView& cell)
    {
        // The frame has no name to search by, so its corner radius of 19.5 identifies it, as 10
        // does for the family badge. Changing a radius in a cell means changing it here.
        return *home_test::findView(cell, [](UIView& v) { return v.as<UIButton>() && v.cornerRadius() == 19.5; })
                    ->as<UIButton>();
    }
    static std::string backgroundName(UIButton& button)
    {
        // A button without a background gives an empty name, so the comparison fails with a
        // readable difference instead of dereferencing null.
        auto image = button.backgroundImageForState(ControlStateNormal);
        return image ? image->name() : "";
    }
    static UIButton& familyBadge(UIView& cell)
    {
        return *home_test::findView(cell, [](UIView& v) { return v.as<UIButton>() && v.cornerRadius() == 10; })
                    ->as<UIButton>();
    }
    static UIView& levelBadge(UIView& cell)
    {
        // Matched by class name as a string, so renaming the view class breaks this lookup at run
        // time and not at compile time.
        return *home_test::findView(cell, [](UIView& v) { return v.className() == "XXFansListLevelView"; });
    }
};

// The colour and font runs over the count of an audience line.
struct CountRuns {
    // Stays at notFound with length 0 when no run has a colour, which cannot be mistaken for a run
    // at the start of the text.
    NSRange colourRange{NSRange::notFound, 0};
    std::optional<std::array<int, 3>> colour;
    std::optional<platform::Font> font;
};
CountRuns countRuns(const NSAttributedString& text)
{
    CountRuns out;
    // Colour and font are collected independently, because a run may carry one without the other,
    // as the plain row's count does. If several runs have a colour, the last one wins, so a stray
    // coloured run after the digits would show up as a wrong range.
    for (const auto& run : text.runs()) {
        if (run.color) {
            out.colourRange = run.range;
            out.colour = rgbOf(*run.color);
        }
        if (run.font)
            out.font = run.font;
    }
    return out;
}

} // namespace

TEST_F(RoomCells, PlainRowCoverAndHeightFollowTheScreenWidth)
{
    // The cover keeps a 508 to 750 ratio to the screen width, and the row adds 92 points above it.
    // At 375 that is 508 x 375 / 750 = 254, and 92 + 254 = 346.
    struct Row {
        double screen, coverHeight, rowHeight;
    } rows[] = {
        {375, 254, 346},
        {414, 280.416, 372.416},  // 508 x 414 / 750
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.screen);
        // Has to come before showRow, which takes the cell's width from these bounds.
        setMainScreenBounds(Rect(0, 0, row.screen, 667));
        EXPECT_DOUBLE_EQ(XXHomeHomeCell::rowHeight(row.screen), row.rowHeight);
        auto cell = showRow<XXHomeHomeCell>(entry(80001, "Evening songs", 128, {}, 0), row.rowHeight);
        UIImageView* cover = pictureNamed(*cell, "defaut_room_bg");
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->frame().x(), 0);
        EXPECT_EQ(cover->frame().y(), 92);
        EXPECT_EQ(cover->frame().width(), row.screen);
        // The scaled height has no exact binary form at 414, so a tiny tolerance absorbs
        // differences in rounding.
        EXPECT_NEAR(cover->frame().height(), row.coverHeight, 1e-9);
        EXPECT_EQ(roundFrame(*cell).center().x, row.screen / 2);
        // The title starts 32 points above the cover's lower edge, at 92 + 254 - 32 = 314 on the
        // 375 screen.
        EXPECT_EQ(labelWithText(*cell, "Evening songs")->frame().y(), 92 + row.coverHeight - 32);
        // Takes the row out before the next width is tried, so rows laid out for different screens
        // don't pile up in root().
        cell->removeFromSuperview();
    }
}

TEST_F(RoomCells, PlainRowShowsTheRoomNumberForAnEmptyTitleAndMarksTheCount)
{
    // An empty title and an audience of 0 are the edge values here. The zero must still be printed
    // and coloured, not left out.
    auto cell = showRow<XXHomeHomeCell>(entry(1002003, "", 0, {}, 0), 346);
    ASSERT_TRUE(labelWithText(*cell, "1002003")) << "the room number stands in for the title";
    ASSERT_TRUE(labelWithText(*cell, "房间号：1002003"));
    ASSERT_TRUE(labelWithText(*cell, "房间"));
    EXPECT_TRUE(labelWithText(*cell, "Anchor Lin"));

    UILabel* audience = labelWithText(*cell, "0人在看");
    ASSERT_TRUE(audience);
    ASSERT_TRUE(audience->attributedText());
    const CountRuns runs = countRuns(*audience->attributedText());
    // The range covers the single digit "0" and stops before the words that follow it.
    EXPECT_EQ(runs.colourRange, (NSRange{0, 1}));
    EXPECT_EQ(runs.colour, kAccent);
    // With no font run, the digits take the font of the whole text, checked next. The live row
    // differs here, as it sets its count in bold.
    EXPECT_FALSE(runs.font) << "the count keeps the label's font";
    EXPECT_EQ(audience->attributedText()->font(), Extention::pingfangMFontWithSize(16));
    EXPECT_EQ(rgbOf(audience->attributedText()->textColor()), (std::array<int, 3>{255, 255, 255}))
        << "white with a dark outline, over the picture";

    // Both pictures wait for the room picture (the anchor's avatar is not used).
    EXPECT_EQ(backgroundName(roundFrame(*cell)), "Default_Image");
    // The expected address joins the host set in SetUp with the dpic name that entry() derived
    // from the room id.
    EXPECT_EQ(HomeCellParts::roomPictureUrl(*cell->data()), "http://127.0.0.1:1/pic/hall/1002003.jpg");
}

// The texts a row draws on the room picture (the room number, the audience
// line with its accent count, the title) read over a white, a yellow and a
// black picture: each of their colours stands at 4.5:1 from what lies round
// its glyphs, measured at a scale of 2.
TEST_F(RoomCells, TextsOnThePictureReadOverWhiteYellowAndBlackPictures)
{
    auto plain = showRow<XXHomeHomeCell>(entry(1002003, "Evening songs", 128, {}, 0), 346);
    auto live = showRow<XXHomeLiveCell>(entry(80001, "Friends night", 12345), 441);
    struct Text {
        UIView* row;
        const char* text;
        std::optional<Color> colour;  // a run's colour, else the label's own
    } texts[] = {
        {plain.get(), "房间号：1002003", {}},
        {plain.get(), "128人在看", {}},
        {plain.get(), "128人在看", rgb(216, 61, 255)},
        {plain.get(), "Evening songs", {}},
        {live.get(), "Friends night", {}},
    };
    const std::pair<const char*, Color> backdrops[] = {
        {"white", whiteColor()}, {"yellow", rgb(255, 230, 0)}, {"black", blackColor()}};
    for (const auto& text : texts) {
        // The suffix tells the two entries for the audience line apart in a failure message, since
        // their text is the same.
        SCOPED_TRACE(std::string(text.text) + (text.colour ? " (its count)" : ""));
        UILabel* label = labelWithText(*text.row, text.text);
        ASSERT_TRUE(label);
        // An explicit run colour comes first, then the base colour of an attributed text, and the
        // label's own colour only when it has no attributed text.
        const Color colour =
            text.colour ? *text.colour : (label->attributedText() ? label->attributedText()->textColor() : label->textColor());
        for (const auto& [name, backdrop] : backdrops) {
            SCOPED_TRACE(name);
            const auto contrast = test_support::textContrast(*label, colour, backdrop, 2);
            // Guards the share below: with hardly any glyph edges found, a high share would say
            // nothing about the text.
            EXPECT_GT(contrast.glyphEdges, 20u);
            // Up to a tenth of the edges may fall short, so of 200 edges at least 180 must be
            // readable.
            EXPECT_GE(contrast.share(), 0.9) << contrast.readable << " of " << contrast.glyphEdges;
        }
    }
}

TEST_F(RoomCells, LiveRowMarksTheCountBoldInTheAccent)
{
    auto cell = showRow<XXHomeLiveCell>(entry(80001, "Evening songs", 12345), 441);
    UILabel* audience = labelWithText(*cell, "12345人在看");
    ASSERT_TRUE(audience);
    const CountRuns runs = countRuns(*audience->attributedText());
    // Five digits in 12345 give a range of length 5, so the run follows the length of the number.
    EXPECT_EQ(runs.colourRange, (NSRange{0, 5}));
    EXPECT_EQ(runs.colour, kAccent);
    EXPECT_EQ(runs.font, platform::Font::boldSystemFont(16));
    // Starts at 375 - 116 = 259 and is 100 wide, so it ends at 359, 16 points from the row's right
    // edge.
    EXPECT_EQ(audience->frame(), Rect(375 - 116, 42.5, 100, 16)) << "level with the position line";
    EXPECT_EQ(labelWithText(*cell, "直播")->frame(), Rect(375 - 68.5, 78, 52, 21.5));
    // The picture is a square as wide as the screen below a band of 66 points, and 66 + 375 gives
    // the row height of 441 checked next.
    EXPECT_EQ(pictureNamed(*cell, "Default_Image_big")->frame(), Rect(0, 66, 375, 375));
    EXPECT_EQ(XXHomeLiveCell::rowHeight(375), 441);
}

TEST_F(RoomCells, LiveRowPutsTheLevelBadgeBehindTheNameAndInsideTheRow)
{
    // The shown text differs from the name only for the empty one, which the row draws as a single
    // space, so the label can still be looked up by its text.
    struct Row {
        const char* why;
        std::string name;
        std::string shown;
    } rows[] = {
        {"a short name", "Lin", "Lin"},
        {"an empty name is one space", "", " "},
        {"a name too long for the row", "一个非常非常非常非常非常非常非常非常长的名字", "一个非常非常非常非常非常非常非常非常长的名字"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        Anchor anchor;
        anchor.name = row.name;
        auto cell = showRow<XXHomeLiveCell>(entry(80001, "t", 1, anchor), 441);
        UILabel* name = labelWithText(*cell, row.shown);
        ASSERT_TRUE(name);
        UIView& badge = levelBadge(*cell);
        EXPECT_FALSE(badge.isHidden());
        EXPECT_EQ(badge.frame().size, (Size{36, 14}));
        EXPECT_DOUBLE_EQ(badge.center().y, name->center().y);
        // The natural width is measured on the label itself, so the expectations follow the font's
        // metrics instead of fixed numbers.
        const double natural = name->sizeThatFits(Size{}).width;
        // The name starts at 64, followed by a gap of 7 and the badge of 36, and the badge must
        // end 5 points before the row's edge. The name therefore keeps its natural width up to 370
        // - 43 - 64 = 263. A name 30 wide puts the badge at 101. Beyond 263 the badge stops at 334
        // and the name is cut to end at 327.
        if (64 + natural + 7 + 36 <= 375 - 5) {
            EXPECT_DOUBLE_EQ(badge.frame().x(), 64 + natural + 7) << "right behind the name";
            EXPECT_DOUBLE_EQ(name->frame().width(), natural);
        } else {
            EXPECT_DOUBLE_EQ(badge.frame().x(), 375 - 5 - 36);
            EXPECT_DOUBLE_EQ(name->frame().x() + name->frame().width(), badge.frame().x() - 7)
                << "the name ends 7 points before the badge";
        }
        // The anchor's charm level in the colour of its tier.
        UILabel* level = labelWithText(badge, "35");
        ASSERT_TRUE(level);
        EXPECT_EQ(rgbOf(level->textColor()), (std::array<int, 3>{64, 199, 94}));
        cell->removeFromSuperview();
    }
}

TEST_F(RoomCells, LiveRowFamilyBadgeWidensForLongNamesAndKeepsItsWidth)
{
    // Expected badge widths are computed with this font, so it has to match the one the badge's
    // width is derived from.
    const auto font = Extention::pingfangMFontWithSize(12);
    const auto width = [&](const std::string& text) { return WQSize::sizeWithFontByHeight(text, font, 12).width; };
    const std::string shortName = "Sun", middleName = "Sunrise Band", longName = "The Sunrise Family of Anchors";
    // These assertions pin the assumption behind the steps: the names fall at most 42, between 42
    // and 100, and above 100. The lower bound is the built width of 52 less the padding of 10. If
    // font metrics shift, the test stops here instead of reporting a wrong badge.
    ASSERT_LE(width(shortName), 42);
    ASSERT_GT(width(middleName), 42);
    ASSERT_LT(width(middleName), 100);
    ASSERT_GT(width(longName), 100);

    // One cell goes through all the steps, so their order matters. The steps expecting 52 must run
    // before a longer name widens the badge, and the last one relies on the long name just before
    // it.
    auto cell = make<XXHomeLiveCell>();
    root().addSubview(cell);
    struct Step {
        const char* why;
        int64_t familyId;
        std::string family;
        bool shown;
        double badgeWidth;
    } steps[] = {
        {"no family", 0, "Sun", false, 52},
        {"a family without a name", 7, "", false, 52},
        {"a short name keeps the built width", 7, shortName, true, 52},
        {"a middle name widens it by 10", 7, middleName, true, width(middleName) + 10},
        {"a long name is capped at 100 + 10", 7, longName, true, 110},
        {"a reused cell keeps the wide badge for a short name", 7, shortName, true, 110},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.why);
        Anchor anchor;
        anchor.familyId = step.familyId;
        anchor.familyName = step.family;
        cell->setData(entry(80001, "t", 1, anchor));
        UIButton& badge = familyBadge(*cell);
        EXPECT_EQ(badge.isHidden(), !step.shown);
        EXPECT_DOUBLE_EQ(badge.frame().width(), step.badgeWidth);
        // The title is compared only while the badge is visible, so what a hidden badge holds is
        // left open.
        if (step.shown) {
            EXPECT_EQ(badge.titleForState(ControlStateNormal), step.family);
        }
        EXPECT_EQ(badge.frame().origin, (Point{16, 78}));
    }
}

TEST_F(RoomCells, LiveRowWithoutAPhotoShowsThePlaceholders)
{
    // The empty title falls back to the room number here too, so "80001" is expected among the
    // labels.
    auto cell = showRow<XXHomeLiveCell>(entry(80001, "", 3), 441);
    EXPECT_EQ(backgroundName(roundFrame(*cell)), "Default_Image");
    EXPECT_TRUE(pictureNamed(*cell, "Default_Image_big"));
    EXPECT_TRUE(labelWithText(*cell, "80001"));
    EXPECT_TRUE(labelWithText(*cell, "Hangzhou"));
}

TEST_F(RoomCells, GoldenLiveAndPlainRows)
{
    // The two rows are stacked in a list of their own, 441 + 346 = 787 high, and rendered straight
    // from it without being added to root().
    auto list = make<UIView>(Rect(0, 0, 375, 441 + 346));
    list->setBackgroundColor(whiteColor());
    Anchor anchor;
    anchor.familyId = 7;
    anchor.familyName = "Sunrise Band";
    auto live = make<XXHomeLiveCell>();
    live->setFrame(Rect(0, 0, 375, 441));
    list->addSubview(live);
    live->setData(entry(80001, "Evening songs", 12345, anchor));
    auto plain = make<XXHomeHomeCell>();
    plain->setFrame(Rect(0, 441, 375, 346));
    list->addSubview(plain);
    plain->setData(entry(1002003, "", 0, anchor, 0));

    const auto path = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "home-rows.png";
    // The PNG is written before the comparison, so the picture is there to look at when the golden
    // check fails.
    ASSERT_TRUE(renderPng(*list, path));
    platform::Image image = renderImage(*list);
    // A moved label, badge or picture is more than a font renderer's edges.
    EXPECT_TRUE(test_support::matchesGolden(image, path,
                                            std::filesystem::path(VELMORA_FIXTURES_DIR) / "home" / "rows.png"));
    // The band over each row and the accent ring of the round frames.
    EXPECT_EQ(image.pixel(5, 5), (platform::Image::Pixel{244, 244, 244, 255}));
    // The same spot in the second row, which begins where the live row's 441 points end.
    EXPECT_EQ(image.pixel(5, 441 + 5), (platform::Image::Pixel{244, 244, 244, 255}));
}
