// The home tab header as the home screen drives it: its fixed size, the
// underline placed by a fractional index, and taps on its tabs.
#include "HomeFixture.h"

#include "home/MesTabView.h"
#include "platform/ui/UIEvents.h"

#include <vector>

using namespace ui;
using home_test::rgbOf;

namespace {

// Keeps each reported index in order, so a test can check how many changes came as well as which;
// a missing or repeated call shows in the length of the list.
class RecordingDelegate : public MesTabDelegate {
public:
    void changeView(int64_t index) override { changes.push_back(index); }
    std::vector<int64_t> changes;
};

class TabHeader : public home_test::HomeTest {
protected:
    // The frame asks for no size, since the header sets its own. moveBottom(0) puts the underline
    // under the first tab and highlights it, so every test using this starts from index 0 with
    // nothing reported to the delegate.
    std::shared_ptr<MesTabView> makeHeader()
    {
        auto header = make<MesTabView>(Rect(60, 100, 0, 0), &delegate);
        root().addSubview(header);
        header->moveBottom(0);
        return header;
    }
    static UIButton& tab(MesTabView& header, const std::string& title)
    {
        auto* found = home_test::findView(header, [&](UIView& v) {
            auto* button = v.as<UIButton>();
            return button && button->titleForState(ControlStateNormal) == title;
        });
        EXPECT_TRUE(found) << title;
        return *found->as<UIButton>();
    }
    // An empty optional never equals a plain array, so a colour that could not be read fails the
    // comparison with kWhite or kDim.
    static std::optional<std::array<int, 3>> titleColour(MesTabView& header, const std::string& title)
    {
        return rgbOf(*tab(header, title).titleColorForState(ControlStateNormal));
    }
    // The underline: the one picture view of the header.
    static UIView& underline(MesTabView& header)
    {
        return *home_test::findView(header, [](UIView& v) { return v.as<UIImageView>() != nullptr; });
    }

    // Google Test builds a new fixture for each test, so changes starts empty every time.
    RecordingDelegate delegate;
    static constexpr std::array<int, 3> kWhite{255, 255, 255};
    static constexpr std::array<int, 3> kDim{94, 39, 116};
};

} // namespace

TEST_F(TabHeader, AlwaysTwoHundredByFiftyOneAtTheAskedOrigin)
{
    struct Row {
        const char* why;
        Rect asked, made;
    } rows[] = {
        {"an empty frame", Rect(0, 0, 0, 0), Rect(0, 0, 200, 51)},
        {"a navigation bar's title frame", Rect(10, 20, 320, 44), Rect(10, 20, 200, 51)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(MesTabView(row.asked).frame(), row.made);
        MesTabView header(row.asked, &delegate);
        EXPECT_EQ(header.frame(), row.made);
        // Three tabs of 72.5 make 217.5, which is 17.5 wider than the header's 200. Half of that
        // hangs over each side, so the first tab starts at -8.75 and the next ones at 63.75 and
        // 136.25.
        EXPECT_EQ(tab(header, "热门").frame(), Rect(-8.75, 0, 72.5, 51)) << "the three tabs are centred";
        EXPECT_EQ(tab(header, "关注").frame(), Rect(63.75, 0, 72.5, 51));
        EXPECT_EQ(tab(header, "最新").frame(), Rect(136.25, 0, 72.5, 51));
        EXPECT_EQ(tab(header, "最新").tag(), 201);
        // Before any moveBottom the underline stands at x 0, not yet at the first tab's -8.75.
        EXPECT_EQ(underline(header).frame(), Rect(0, 46, 72.5, 2));
        // Later subviews are drawn over earlier ones, so the underline has to be the last.
        EXPECT_EQ(header.subviews().back().get(), &underline(header)) << "the underline lies over the tabs";
    }
    // Given titles replace the defaults; a short list keeps the rest.
    MesTabView titled(Rect(), nullptr, {"A", "B"});
    EXPECT_EQ(tab(titled, "A").tag(), 1);
    // Only two titles were given, so the third tab keeps both its default title and its tag.
    EXPECT_EQ(tab(titled, "最新").tag(), 201);
}

TEST_F(TabHeader, MoveBottomSlidesTheUnderlineAndHighlightsTheWholeTab)
{
    auto header = makeHeader();
    EXPECT_EQ(titleColour(*header, "热门"), kWhite);
    EXPECT_EQ(titleColour(*header, "关注"), kDim);
    // The underline's x is -8.75 + index * 72.5: for 1.6 that is -8.75 + 116 = 107.25. The
    // highlight drops the fraction, so 1.6 still lights the tab at index 1.
    struct Row {
        double index;
        double underlineX;
        const char* highlighted;
    } rows[] = {
        {1.6, 107.25, "关注"},  // 0.6 of a tab right of the second tab
        {2.0, 136.25, "最新"},
        {0.0, -8.75, "热门"},
    };
    // One header goes through all rows, so each row also shows that the tab lit before it is
    // dimmed again, and the last row covers a move back to the left.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        header->moveBottom(row.index);
        EXPECT_DOUBLE_EQ(underline(*header).frame().x(), row.underlineX);
        EXPECT_EQ(underline(*header).frame().y(), 46);
        for (const char* title : {"热门", "关注", "最新"})
            EXPECT_EQ(titleColour(*header, title), std::string(title) == row.highlighted ? kWhite : kDim) << title;
        EXPECT_EQ(header->currentIndex(), int64_t(row.index));
    }
}

TEST_F(TabHeader, TapsTellTheDelegateOnlyOfAnotherTab)
{
    auto header = makeHeader();
    UIEvents::tapView(tab(*header, "热门"));
    EXPECT_TRUE(delegate.changes.empty()) << "the highlighted tab is no change";
    EXPECT_EQ(titleColour(*header, "热门"), kWhite);

    UIEvents::tapView(tab(*header, "最新"));
    EXPECT_EQ(delegate.changes, (std::vector<int64_t>{2}));
    // The index has changed as soon as the tap returns; the underline and the colours are read
    // only after the clock has been advanced.
    EXPECT_EQ(header->currentIndex(), 2);
    advance(100);
    EXPECT_DOUBLE_EQ(underline(*header).frame().x(), 136.25);
    EXPECT_EQ(titleColour(*header, "最新"), kWhite);
    EXPECT_EQ(titleColour(*header, "热门"), kDim);
    EXPECT_EQ(titleColour(*header, "关注"), kDim);

    // The count stays at 1 because this tab became the current one with the tap before.
    UIEvents::tapView(tab(*header, "最新"));
    EXPECT_EQ(delegate.changes.size(), 1u);
    header->setDelegate(nullptr);
    UIEvents::tapView(tab(*header, "关注"));
    EXPECT_EQ(header->currentIndex(), 1) << "without a delegate the header still follows the tap";
}
