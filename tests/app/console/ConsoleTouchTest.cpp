// The console's finger on a long list: a row out of sight is in no view (the
// list keeps only the rows it shows), so the console scrolls to find it,
// down or up, whichever side of the current position it lies.
#include "ConsoleTouch.h"

#include "platform/MainLoop.h"
#include "platform/ui/UIBackHandler.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class Rows : public ui::UITableViewDataSource {
public:
    size_t numberOfRows(ui::UITableView&, size_t) override { return 60; }
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, ui::IndexPath path) override
    {
        auto cell = std::dynamic_pointer_cast<ui::UITableViewCell>(table.dequeueReusableCell("row"));
        if (!cell)
            cell = ui::make<ui::UITableViewCell>("row");
        cell->textLabel().setText("Room " + std::to_string(path.row));
        return cell;
    }
};

TEST(ConsoleTouch, ScrollingFindsARowAboveOrBelowWhereTheListStands)
{
    platform::MainLoop::main().bindToCurrentThread();
    struct Row {
        const char* why;
        double startAt;   // the list's offset before the search
        const char* target;
    } rows[] = {
        // Below the rows in sight: down, as the list is read.
        {"a row further down", 0, "Room 50"},
        // Above them, out of the tree: down to the end finds nothing, then up.
        {"a row above the rows in sight", 40 * 44.0, "Room 3"},
        // The very first row, with the list at its end.
        {"the first row from the end", 60 * 44.0, "Room 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto window = ui::make<ui::UIWindow>(ui::Rect(0, 0, 320, 568));
        Rows source;
        auto table = ui::make<ui::UITableView>(window->bounds());
        table->setRowHeight(44);
        table->setDataSource(&source);
        window->addSubview(table);
        table->reloadData();
        window->layoutIfNeeded();
        table->setContentOffset(ui::Point{0, row.startAt});
        window->layoutIfNeeded();
        ASSERT_FALSE(ConsoleTouch::reachableView(*window, row.target));
        bool upwards = false;
        int steps = 0;
        while (!ConsoleTouch::reachableView(*window, row.target) && steps < 40) {
            ConsoleTouch::scrollTowards(*window, row.target, upwards);
            window->layoutIfNeeded();
            ++steps;
        }
        EXPECT_TRUE(ConsoleTouch::reachableView(*window, row.target)) << "after " << steps << " steps";
        table->setDataSource(nullptr);
    }
}

// A screen whose back is its own while it says so (a live broadcast ends on
// its finish panel before the screen goes).
class OwnWayBack : public ui::UIViewController, public ui::UIBackHandler {
public:
    bool takesBack = true;
    int backs = 0;
    bool handleBack() override
    {
        if (!takesBack)
            return false;
        ++backs;
        return true;
    }
};

// The console's back and the window's Escape are the same back: the visible
// screen is offered it first, and only a screen that declines is closed.
TEST(ConsoleTouch, BackIsOfferedToTheScreenFirstAsTheWindowsEscapeIs)
{
    auto& loop = platform::MainLoop::main();
    loop.bindToCurrentThread();
    loop.useVirtualClock(true);
    const struct Row {
        const char* driver;
        std::function<void()> back;
    } rows[] = {
        {"the console's back", [] { ConsoleTouch::back(); }},
        {"the window's Escape", [] { ui::UIEvents::pressBack(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.driver);
        auto window = ui::make<ui::UIWindow>(ui::Rect(0, 0, 320, 568));
        auto root = ui::make<ui::UIViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        auto screen = ui::make<OwnWayBack>();
        root->presentViewController(ui::make<ui::UINavigationController>(screen), false);
        ASSERT_TRUE(root->presentedViewController());

        row.back();
        EXPECT_EQ(screen->backs, 1);
        EXPECT_TRUE(root->presentedViewController()) << "the screen took its back: it stays";

        screen->takesBack = false;
        row.back();
        loop.advance(std::chrono::seconds(1)); // the window's back slides the screen away
        EXPECT_FALSE(root->presentedViewController()) << "a screen that declines is closed";
        EXPECT_EQ(screen->backs, 1);
    }
    loop.useVirtualClock(false);
}

} // namespace
