// The level badges as the screens meet them: the factory's table of views,
// pictures and colours by type, anchor flag and tier; the three badge views
// filled and read back from the view tree; and the pictures the layouts
// depend on, at their sizes.
#include "app_kit/level/VMLevelImageView.h"
#include "app_kit/level/XXChatLevelView.h"
#include "app_kit/level/XXFansListLevelView.h"
#include "app_kit/level/XXLevelCenter.h"

#include "platform/Bundle.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIRender.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

using namespace ui;

namespace {

// Gives each case a bound main loop and the real badge pictures. Cases look pictures up by name
// through the bundle set here, so a case written without this fixture would have no bundle to find
// them in.
class LevelBadges : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::MainLoop::main().bindToCurrentThread();
        // Static, so the bundle is built once, at the first case, and outlives them all. UIImage
        // is handed its address, which must stay valid as long as pictures may be looked up.
        static platform::Bundle bundle{std::filesystem::path(VELMORA_RESOURCES_DIR)};
        UIImage::setBundle(&bundle);
    }
    // The bundle pointer is shared by the whole program, so it is cleared lest cases of another
    // fixture draw pictures from this one's resources.
    void TearDown() override { UIImage::setBundle(nullptr); }
};

// The first view under root (root included) that the test accepts.
UIView* find(UIView& root, const std::function<bool(UIView&)>& test)
{
    // Parent before children, and children in subview order, so the topmost match in the tree wins
    // over a deeper one. A tree without a match gives nullptr, which the cases use to show that a
    // part is absent.
    if (test(root))
        return &root;
    for (const auto& child : root.subviews())
        if (UIView* hit = find(*child, test))
            return hit;
    return nullptr;
}

UILabel* labelIn(UIView& root)
{
    // The cast holds because the test accepts nothing but labels, and a null result stays null
    // through it.
    return static_cast<UILabel*>(find(root, [](UIView& v) { return v.as<UILabel>() != nullptr; }));
}

// The disc of a viewer's chat badge: a plain coloured view inside it.
UIView* discIn(UIView& badge)
{
    // The badge itself is left out because it may carry a background colour of its own. Labels and
    // pictures are left out too, so a coloured one is not mistaken for the disc.
    return find(badge, [&](UIView& v) {
        return &v != &badge && v.backgroundColor().has_value() && !v.as<UILabel>() && !v.as<UIImageView>();
    });
}

UIImageView* pictureIn(UIView& root)
{
    return static_cast<UIImageView*>(find(root, [](UIView& v) { return v.as<UIImageView>() != nullptr; }));
}

// A fully transparent colour gives no value, which keeps clear apart from black: both could have
// zero in all three channels. Adding 0.5 before the cut to int rounds to the nearest step, so a
// channel stored as 163/255 that multiplies back to 162.9999 still reads as 163.
std::optional<std::array<int, 3>> rgbOf(const Color& c)
{
    if (c.alpha == 0)
        return std::nullopt;
    return std::array<int, 3>{int(c.red * 255 + 0.5), int(c.green * 255 + 0.5), int(c.blue * 255 + 0.5)};
}

} // namespace

// The picture index is the tier less one, with tiers below 1 raised to 1: tier 3 gives
// level_chat_bg_2, while tiers 1, 0 and -5 all give index 0. Nothing caps the upper end, so tier 7
// yields a name with index 6 for which no picture exists, and its colour is clear.
TEST_F(LevelBadges, FactoryTableByTypeAnchorAndTier)
{
    using RGB = std::optional<std::array<int, 3>>;
    struct Row {
        const char* why;
        int32_t type;
        // Tells star_level from user_level for type 1. Type 0 has one set of pictures for both.
        bool isZhubo;
        int32_t tier;
        const char* viewClass;  // nullptr: no view
        const char* picture;    // "" : no name asked
        bool pictureExists;
        RGB colour;
    } rows[] = {
        {"tier 1 is the first row", 0, false, 1, "XXChatLevelView", "level_chat_bg_0", true, RGB{{235, 157, 255}}},
        {"tier 0 looks like tier 1", 0, false, 0, "XXChatLevelView", "level_chat_bg_0", true, RGB{{235, 157, 255}}},
        {"a negative tier looks like tier 1", 0, false, -5, "XXChatLevelView", "level_chat_bg_0", true,
         RGB{{235, 157, 255}}},
        {"type 0 ignores the anchor flag", 0, true, 0, "XXChatLevelView", "level_chat_bg_0", true,
         RGB{{235, 157, 255}}},
        {"list badge of an anchor", 1, true, -5, "XXFansListLevelView", "star_level_0", true, RGB{{163, 94, 190}}},
        {"list badge of a viewer", 1, false, 1, "XXFansListLevelView", "user_level_0", true, RGB{{163, 94, 190}}},
        {"a list badge of tier 0 looks like tier 1", 1, false, 0, "XXFansListLevelView", "user_level_0", true,
         RGB{{163, 94, 190}}},
        {"tier 3 chat colour", 0, false, 3, "XXChatLevelView", "level_chat_bg_2", true, RGB{{120, 238, 156}}},
        {"tier 6 is the last chat row", 0, false, 6, "XXChatLevelView", "level_chat_bg_5", true, RGB{{241, 72, 72}}},
        {"tier 6 is the last list row", 1, true, 6, "XXFansListLevelView", "star_level_5", true, RGB{{252, 13, 27}}},
        {"tier 7 asks for index 6, which has no picture", 0, false, 7, "XXChatLevelView", "level_chat_bg_6", false,
         std::nullopt},
        {"tier 7 of a list badge too", 1, false, 7, "XXFansListLevelView", "user_level_6", false, std::nullopt},
        {"type 2 is no badge", 2, true, 3, nullptr, "", false, std::nullopt},
        {"type -1 is no badge", -1, false, 3, nullptr, "", false, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // The view is chosen without a tier, which is why the tier 7 rows still expect one
        // although they have no picture.
        auto view = XXLevelCenter::levelViewWithType(row.type, row.isZhubo);
        if (row.viewClass) {
            ASSERT_TRUE(view);
            EXPECT_EQ(view->className(), row.viewClass);
            // A new badge has no size. It takes one only when it is filled.
            EXPECT_EQ(view->frame(), Rect());
        } else {
            EXPECT_FALSE(view);
        }
        // The name is compared even where no picture exists: it is composed from type and tier,
        // not looked up.
        EXPECT_EQ(XXLevelCenter::getLevelBgImageNameWithType(row.type, row.tier, row.isZhubo), row.picture);
        auto picture = XXLevelCenter::getLevelBgImageWithType(row.type, row.tier, row.isZhubo);
        EXPECT_EQ(picture != nullptr, row.pictureExists);
        if (picture) {
            EXPECT_EQ(picture->name(), row.picture);
        }
        // The colour call takes no anchor flag, so the star_level_0 and user_level_0 rows expect
        // the same 163, 94, 190.
        const Color colour = XXLevelCenter::getLevelBgColorWithType(row.type, row.tier);
        EXPECT_EQ(rgbOf(colour), row.colour);
        // The RGB comparison ignores alpha unless it is 0, so a half-transparent colour would pass
        // it. Opacity is therefore checked apart.
        if (row.colour)
            EXPECT_EQ(colour.alpha, 1.0);
        else
            EXPECT_TRUE(sameColor(colour, clearColor()));
    }
}

TEST_F(LevelBadges, PicturesHaveTheSizesTheBadgesAreLaidOutBy)
{
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Two numberings meet here: backgrounds and list badges count from 0, the icons from 1.
        // For i = 2 the names are level_chat_bg_2 and star_level_2, but icon_user_3_16 and
        // icon_star_3_24.
        const std::string n = std::to_string(i), tier = std::to_string(i + 1);
        struct Expect {
            std::string name;
            Size size;
        } expected[] = {
            {"level_chat_bg_" + n, {22, 22}}, {"star_level_" + n, {36, 14}},  {"user_level_" + n, {36, 14}},
            {"icon_user_" + tier + "_16", {16, 16}}, {"icon_star_" + tier + "_24", {40, 24}},
            {"icon_user_" + tier + "_150", {150, 150}},
        };
        for (const auto& e : expected) {
            auto image = UIImage::imageNamed(e.name);
            // A missing picture must end the case here, since the next check reads its size.
            ASSERT_TRUE(image) << e.name;
            EXPECT_EQ(image->size(), e.size) << e.name;
        }
    }
}

TEST_F(LevelBadges, ChatBadgeOfAViewerIsADiscAndOfAnAnchorAPicture)
{
    auto badge = XXLevelCenter::levelViewWithType(0, false);
    badge->setFrame(Rect(40, 50, 0, 0));
    // The printed level and the tier are separate arguments: 7 is only written, while tier 3 picks
    // the colour 120, 238, 156 checked below. Filling sets the size to the returned 22 by 22 and
    // leaves the origin at 40, 50.
    EXPECT_EQ(badge->setUpDataWithLevel(7, false, 3), (Size{22, 22}));
    EXPECT_EQ(badge->frame(), Rect(40, 50, 22, 22));
    EXPECT_EQ(labelIn(*badge)->text(), "7");
    EXPECT_TRUE(sameColor(labelIn(*badge)->textColor(), whiteColor()));
    EXPECT_FALSE(pictureIn(*badge));
    UIView* disc = discIn(*badge);
    ASSERT_TRUE(disc);
    EXPECT_EQ(rgbOf(*disc->backgroundColor()), (std::array<int, 3>{120, 238, 156}));
    EXPECT_EQ(disc->frame(), Rect(0, 0, 22, 22));
    // Half of the 22 point side, which makes the square a circle.
    EXPECT_EQ(disc->cornerRadius(), 11);
    EXPECT_EQ(badge->shadowOpacity(), 0.5);
    EXPECT_EQ(badge->shadowOffset(), (Size{1, 1}));
    // The last subview is drawn on top, so the label must come after the disc or the disc would
    // cover the number.
    EXPECT_EQ(badge->subviews().back().get(), labelIn(*badge)) << "the number lies over the disc";

    auto anchor = XXLevelCenter::levelViewWithType(0, true);
    // It is the flag given on filling that selects picture or disc: further down, the badge made
    // for a viewer is filled with true and changes its look.
    anchor->setUpDataWithLevel(7, true, 3);
    ASSERT_TRUE(pictureIn(*anchor));
    EXPECT_EQ(pictureIn(*anchor)->image()->name(), "level_chat_bg_2");
    EXPECT_EQ(labelIn(*anchor)->text(), "7");
    EXPECT_EQ(anchor->subviews().back().get(), labelIn(*anchor));
    EXPECT_FALSE(discIn(*anchor));
    EXPECT_EQ(anchor->shadowOpacity(), 0);

    // The same badge turned from a viewer's into an anchor's loses its disc,
    // and back again gets a disc of the new tier.
    badge->setUpDataWithLevel(35, true, 6);
    EXPECT_FALSE(discIn(*badge));
    badge->setUpDataWithLevel(2, false, 1);
    disc = discIn(*badge);
    ASSERT_TRUE(disc);
    EXPECT_EQ(rgbOf(*disc->backgroundColor()), (std::array<int, 3>{235, 157, 255}));
    // The picture view itself must be gone, not merely emptied, because pictureIn also finds a
    // view without an image.
    EXPECT_FALSE(pictureIn(*badge));
}

TEST_F(LevelBadges, ChatBadgeFrameLaysItsPartsOut)
{
    auto badge = std::make_shared<XXChatLevelView>();
    // Filled before it is framed, so that the label and the disc exist when the frame lays them
    // out.
    badge->setUpDataWithLevel(5, false, 2);
    badge->setFrame(Rect(0, 0, 13.5, 13.5));
    // The label keeps 1.5 points free on the left and right and takes the full height: 13.5 - 3 =
    // 10.5 wide here, and 30 - 3 = 27 below.
    EXPECT_EQ(labelIn(*badge)->frame(), Rect(1.5, -1, 10.5, 13.5)) << "1 point higher at exactly 13.5";
    // A second frame on the same badge shows that the lift of one point is worked out anew and
    // does not stick.
    badge->setFrame(Rect(0, 0, 30, 20));
    EXPECT_EQ(labelIn(*badge)->frame(), Rect(1.5, 0, 27, 20));
}

TEST_F(LevelBadges, ListBadgeTakesItsPictureSizeAndWritesBesideTheEmblem)
{
    auto badge = XXLevelCenter::levelViewWithType(1, true);
    badge->setFrame(Rect(5, 6, 0, 0));
    // The colour follows the tier, never the printed level.
    EXPECT_EQ(badge->setUpDataWithLevel(35, true, 3), (Size{36, 14}));
    EXPECT_EQ(badge->frame(), Rect(5, 6, 36, 14));
    ASSERT_TRUE(badge->backgroundPattern());
    EXPECT_EQ(badge->backgroundPattern()->name(), "star_level_2");
    UILabel* number = labelIn(*badge);
    ASSERT_TRUE(number);
    EXPECT_EQ(number->text(), "35");
    // The emblem keeps the first 14 points of the picture, and the number gets the remaining 36 -
    // 14 = 22.
    EXPECT_EQ(number->frame(), Rect(14, 0, 22, 14));
    EXPECT_EQ(rgbOf(number->textColor()), (std::array<int, 3>{64, 199, 94}));
    EXPECT_EQ(number->font().pointSize, 10);
    EXPECT_TRUE(number->font().bold);

    // Filled again (a reused cell): one label, the new tier's look.
    badge->setUpDataWithLevel(4, false, 0);
    // The look follows the flag of the latest filling: this badge was made and first filled as an
    // anchor's, yet now takes the viewer's picture. Tier 0 is raised to 1, hence index 0.
    EXPECT_EQ(badge->backgroundPattern()->name(), "user_level_0");
    EXPECT_EQ(rgbOf(labelIn(*badge)->textColor()), (std::array<int, 3>{163, 94, 190}));
    EXPECT_EQ(badge->subviews().size(), 1u);

    // Above tier 6 there is no picture and the number is clear.
    EXPECT_EQ(badge->setUpDataWithLevel(9, false, 7), (Size{0, 0}));
    EXPECT_FALSE(rgbOf(labelIn(*badge)->textColor()));
}

// The first argument picks the tier in the picture's name, the second is the number that may be
// written, and the type picks the size. Tier 0 is raised to 1, but a negative tier empties the
// badge, unlike the factory's table, where -5 counts as 1.
TEST_F(LevelBadges, PictureBadgeInThreeSizes)
{
    struct Row {
        const char* why;
        int32_t base, level;
        bool user;
        int32_t type;
        const char* picture;  // nullptr: empty badge
        Size size;
        const char* number;   // "" : none written
    } rows[] = {
        {"size 24 writes the level", 5, 12, true, 2, "icon_user_5_24", {40, 24}, "12"},
        {"size 150 writes none", 5, 12, true, 3, "icon_user_5_150", {150, 150}, ""},
        {"any other type is size 16", 3, 12, false, 1, "icon_star_3_16", {16, 16}, ""},
        {"an anchor of tier 3 at size 24", 3, 8, false, 2, "icon_star_3_24", {40, 24}, "8"},
        {"tier 0 counts as 1", 0, 1, true, 2, "icon_user_1_24", {40, 24}, "1"},
        {"a negative tier empties the badge", -1, 12, true, 2, nullptr, {0, 0}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // Each badge first shows something, so that emptying is seen.
        auto badge = std::make_shared<VMLevelImageView>();
        // Larger than the small pictures and smaller than the 150 point one, so centring is
        // checked both ways. The centre is 30, 15 in each case.
        badge->setFrame(Rect(0, 0, 60, 30));
        badge->setLevelImageParam(2, 3, true, 2);
        EXPECT_EQ(badge->setLevelImageParam(row.base, row.level, row.user, row.type), row.size);
        dumpTree(*badge);
        UIImageView* picture = pictureIn(*badge);
        // The picture view outlives an emptied badge; only its image goes.
        ASSERT_TRUE(picture);
        if (row.picture) {
            ASSERT_TRUE(picture->image());
            EXPECT_EQ(picture->image()->name(), row.picture);
            EXPECT_EQ(picture->frame().size, row.size);
            EXPECT_EQ(picture->center(), (Point{30, 15})) << "centred in the badge";
        } else {
            EXPECT_FALSE(picture->image());
        }
        UILabel* number = labelIn(*badge);
        // A missing label and a label with empty text both count as no number written.
        EXPECT_EQ(number ? number->text() : "", row.number);
        if (*row.number) {
            // The number starts 10 points in and takes the rest of the picture's size: 40 - 10 =
            // 30 wide and 24 high.
            EXPECT_EQ(number->frame(), Rect(10, 0, row.size.width - 10, row.size.height));
            EXPECT_EQ(number->font(), platform::Font::boldSystemFont(8));
        }
    }
}
