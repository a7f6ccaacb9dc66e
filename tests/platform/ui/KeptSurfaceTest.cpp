// The kept-surface lists labels and pictures share: a list gives up its
// least recently drawn surfaces to stay within its budget, lists of other
// budgets are apart, and a holder may go on another thread while the main
// thread keeps surfaces in the same list.
#include "platform/ui/KeptSurface.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace ui;

namespace {

constexpr size_t kSide = 16, kBytes = kSide * kSide * 4;

cairo_surface_t* someSurface() { return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide); }

} // namespace

TEST(KeptSurfaceTest, TheLeastRecentlyDrawnAreGivenUpFirstWithinTheirOwnList)
{
    // Lists live as long as the program, as the kit's do.
    static auto* const list = new KeptSurfaceList(3 * kBytes);
    static auto* const other = new KeptSurfaceList(3 * kBytes);
    KeptSurface a(*list), b(*list), c(*list), d(*list), elsewhere(*other);
    elsewhere.keep(someSurface(), 0, 0, kBytes);
    a.keep(someSurface(), 1, 2, kBytes);
    b.keep(someSurface(), 0, 0, kBytes);
    c.keep(someSurface(), 0, 0, kBytes);
    EXPECT_EQ(list->bytes(), 3 * kBytes);
    EXPECT_EQ(a.x(), 1);
    EXPECT_EQ(a.y(), 2);
    // a drawn again: b is now the oldest, and goes for d.
    a.touch();
    d.keep(someSurface(), 0, 0, kBytes);
    EXPECT_TRUE(a.made());
    EXPECT_FALSE(b.made());
    EXPECT_EQ(b.surface(), nullptr);
    EXPECT_TRUE(c.made());
    EXPECT_TRUE(d.made());
    EXPECT_EQ(list->bytes(), 3 * kBytes);
    // Another budget's list is not touched.
    EXPECT_TRUE(elsewhere.made());
    EXPECT_EQ(other->bytes(), kBytes);
    // A picture of no pixel is kept too, at no cost.
    b.keep(nullptr, 0, 0, 0);
    EXPECT_TRUE(b.made());
    EXPECT_EQ(list->bytes(), 3 * kBytes);
    // A surface larger than the budget alone stays: it is the one just drawn.
    KeptSurface large(*list);
    large.keep(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64), 0, 0, 64 * 64 * 4);
    EXPECT_TRUE(large.made());
    EXPECT_FALSE(a.made());
    EXPECT_FALSE(c.made());
    large.release();
    EXPECT_FALSE(large.made());
    EXPECT_EQ(list->bytes(), 0u);
}

TEST(KeptSurfaceTest, HoldersGoingOnAnotherThreadLeaveTheListWhole)
{
    static auto* const list = new KeptSurfaceList(64 * kBytes);
    // Video frames: kept on this thread, dropped by their player's.
    std::vector<std::unique_ptr<KeptSurface>> frames;
    for (int i = 0; i < 400; ++i) {
        frames.push_back(std::make_unique<KeptSurface>(*list));
        frames.back()->keep(someSurface(), 0, 0, kBytes);
    }
    std::thread player([&frames] { frames.clear(); });
    std::vector<std::unique_ptr<KeptSurface>> labels;
    for (int i = 0; i < 400; ++i) {
        labels.push_back(std::make_unique<KeptSurface>(*list));
        labels.back()->keep(someSurface(), 0, 0, kBytes);
        labels[size_t(i) / 2]->touch();
    }
    player.join();
    EXPECT_LE(list->bytes(), list->budget());
    size_t made = 0;
    for (const auto& l : labels)
        made += l->made() ? kBytes : 0;
    EXPECT_EQ(made, list->bytes());
    labels.clear();
    EXPECT_EQ(list->bytes(), 0u);
}
