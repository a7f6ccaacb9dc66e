/*
 * Builds small view trees, ties them with equality rules, runs a layout pass from the window and
 * compares the resulting frames with numbers worked out by hand. Rules are added to the view that
 * contains the views they relate, and frames are read only after layoutIfNeeded on the window,
 * since changing a rule does not move anything by itself. Later tests change or remove rules
 * between passes, and give rules that cannot hold. The last test leaves rules aside and counts
 * which views a pass visits and lays out, using a log shared by its views.
 */
#include "KitFixture.h"

#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIWindow.h"

#include <functional>
#include <string>
#include <vector>

using namespace ui;
using kit_test::KitTest;
using A = NSLayoutAttribute;

namespace {

// The constant comes before the multiplier here, the reverse of constraintWithItem, because most
// rules need only an offset. The result reads a.attribute = b.toAttribute * multiplier + constant,
// so a right edge inset by 12 takes -12.
NSLayoutConstraintPtr rule(const UIViewPtr& a, A attribute, const UIViewPtr& b, A toAttribute, double constant = 0,
                           double multiplier = 1)
{
    return NSLayoutConstraint::constraintWithItem(a, attribute, NSLayoutRelation::Equal, b, toAttribute, multiplier,
                                                  constant);
}

// With no second item there is nothing to measure from, so the constant alone is the value, as in
// a width of 36.
NSLayoutConstraintPtr fixed(const UIViewPtr& a, A attribute, double constant)
{
    return rule(a, attribute, nullptr, A::NotAnAttribute, constant);
}

// The view starts without a given frame, so what a test expects of it must come from rules or a
// later setFrame. It has to be in the tree before the layout pass can reach it.
UIViewPtr child(const UIViewPtr& parent)
{
    auto v = make<UIView>();
    parent->addSubview(v);
    return v;
}

// The four edges of the child on the container's (multiplier 1, constant 0).
void fullToSuperView(const UIViewPtr& container, const UIViewPtr& view)
{
    // Opposite edges fix the size as well as the place, so no width or height rule is needed: left
    // at 0 and right at 300 give a width of 300.
    container->addConstraints({rule(view, A::Top, container, A::Top), rule(view, A::Left, container, A::Left),
                               rule(view, A::Right, container, A::Right),
                               rule(view, A::Bottom, container, A::Bottom)});
}

// The frame is in the coordinates of the view's own superview, not of the root.
struct Expect {
    UIViewPtr view;
    Rect frame;
};

} // namespace

// The forms the screens place their views with, one row each: the root is a
// 375 x 667 view in a window.
TEST_F(KitTest, ConstraintsOfTheScreensSolveIntoFrames)
{
    // build fills an empty root with views and rules and returns the frames to expect; it runs
    // before the layout, so it must not read solved frames.
    struct Case {
        const char* what;
        std::function<std::vector<Expect>(const UIViewPtr& root)> build;
    } cases[] = {
        {"a child pinned to its container's four edges", [](const UIViewPtr& root) {
             auto container = child(root);
             // No rule places the container, so it keeps this frame. The child is pinned to its
             // edges in its own coordinates, hence an origin of (0, 0) and not (10, 20).
             container->setFrame(Rect(10, 20, 300, 400));
             auto v = child(container);
             fullToSuperView(container, v);
             return std::vector<Expect>{{v, Rect(0, 0, 300, 400)}};
         }},
        {"a list 10 below the top, to the left, right and bottom", [](const UIViewPtr& root) {
             auto table = child(root);
             // Only the top has an offset, so the height shrinks by it: 667 - 10 = 657.
             root->addConstraints({rule(table, A::Top, root, A::Top, 10), rule(table, A::Left, root, A::Left),
                                   rule(table, A::Right, root, A::Right), rule(table, A::Bottom, root, A::Bottom)});
             return std::vector<Expect>{{table, Rect(0, 10, 375, 657)}};
         }},
        {"a card inset 12 with a fixed height, a header on its top, a cover below it", [](const UIViewPtr& root) {
             auto card = child(root);
             auto header = child(card);
             auto cover = child(card);
             // The right edge lies at 375 - 12 = 363, which leaves a width of 363 - 12 = 351.
             root->addConstraints({rule(card, A::Left, root, A::Left, 12), rule(card, A::Top, root, A::Top, 12),
                                   rule(card, A::Right, root, A::Right, -12)});
             // The card's height is a rule on the card itself, while its place is ruled by the
             // root. The cover gets what the header leaves: 409 - 54 = 355.
             card->addConstraint(fixed(card, A::Height, 375 + 34));
             card->addConstraints({rule(header, A::Left, card, A::Left), rule(header, A::Top, card, A::Top),
                                   rule(header, A::Right, card, A::Right), fixed(header, A::Height, 54),
                                   rule(cover, A::Top, header, A::Bottom), rule(cover, A::Left, card, A::Left),
                                   rule(cover, A::Right, card, A::Right), rule(cover, A::Bottom, card, A::Bottom)});
             return std::vector<Expect>{{card, Rect(12, 12, 351, 409)},
                                        {header, Rect(0, 0, 351, 54)},
                                        {cover, Rect(0, 54, 351, 355)}};
         }},
        {"a label right of an avatar, another under it centred on an icon", [](const UIViewPtr& root) {
             auto avatar = child(root);
             auto name = child(root);
             // The icon gets no width or height rule; its 10 x 14 picture has to supply the size
             // that the label beside it depends on.
             auto icon = make<UIImageView>(UIImage::withBitmap(platform::Image(10, 14)));
             root->addSubview(icon);
             auto place = child(root);
             // The places follow in a chain: the name starts at 12 + 36 + 12 = 60, the icon's top
             // is 14 + 12 + 8 = 34 and its centre 41, so the 12 high label starts at 35. Its left
             // is 60 + 10 + 5 = 75.
             root->addConstraints({rule(avatar, A::Left, root, A::Left, 12), rule(avatar, A::Top, root, A::Top, 9),
                                   fixed(avatar, A::Width, 36), fixed(avatar, A::Height, 36),
                                   rule(name, A::Left, avatar, A::Right, 12), rule(name, A::Top, root, A::Top, 14),
                                   fixed(name, A::Height, 12), fixed(name, A::Width, 100),
                                   // The icon at its picture's own size.
                                   rule(icon, A::Left, name, A::Left), rule(icon, A::Top, name, A::Bottom, 8),
                                   fixed(place, A::Width, 100), fixed(place, A::Height, 12),
                                   rule(place, A::CenterY, icon, A::CenterY), rule(place, A::Left, icon, A::Right, 5)});
             return std::vector<Expect>{{avatar, Rect(12, 9, 36, 36)},
                                        {name, Rect(60, 14, 100, 12)},
                                        {icon, Rect(60, 34, 10, 14)},
                                        {place, Rect(75, 35, 100, 12)}};
         }},
        {"a count at the bottom right, a badge 10 inside the right edge", [](const UIViewPtr& root) {
             auto count = child(root);
             auto badge = child(root);
             // A trailing edge and a size give the origin: the count is at 375 - 12 - 200 = 163
             // and 667 - 12 - 11 = 644, the badge at 375 - 10 - 69 = 296.
             root->addConstraints({fixed(count, A::Width, 200), fixed(count, A::Height, 11),
                                   rule(count, A::Right, root, A::Right, -12),
                                   rule(count, A::Bottom, root, A::Bottom, -12),
                                   rule(badge, A::Top, root, A::Top, 64 + 10), fixed(badge, A::Width, 69),
                                   fixed(badge, A::Height, 22), rule(badge, A::Right, root, A::Right, -10)});
             return std::vector<Expect>{{count, Rect(163, 644, 200, 11)}, {badge, Rect(296, 74, 69, 22)}};
         }},
        {"fields stacked under each other, a button under them by its right edge", [](const UIViewPtr& root) {
             auto phone = child(root);
             auto password = child(root);
             auto forget = child(root);
             auto underline = child(root);
             // The button takes its right edge from the field, 16 + 343 = 359, so it starts at 359
             // - 68 = 291. The underline shares its centre, 325, and starts at 325 - 28 = 297. Its
             // height of 0.5 must survive unrounded.
             root->addConstraints({rule(phone, A::Top, root, A::Top, 67), rule(phone, A::Left, root, A::Left, 16),
                                   rule(phone, A::Right, root, A::Right, -16), fixed(phone, A::Height, 50),
                                   rule(password, A::Top, phone, A::Bottom, 12),
                                   rule(password, A::Left, root, A::Left, 16),
                                   rule(password, A::Right, root, A::Right, -16), fixed(password, A::Height, 50),
                                   rule(forget, A::Right, phone, A::Right), fixed(forget, A::Width, 68),
                                   fixed(forget, A::Height, 16), rule(forget, A::Top, password, A::Bottom, 16),
                                   fixed(underline, A::Width, 56), fixed(underline, A::Height, 0.5),
                                   rule(underline, A::CenterX, forget, A::CenterX),
                                   rule(underline, A::Top, forget, A::Bottom)});
             return std::vector<Expect>{{phone, Rect(16, 67, 343, 50)},
                                        {password, Rect(16, 129, 343, 50)},
                                        {forget, Rect(291, 195, 68, 16)},
                                        {underline, Rect(297, 211, 56, 0.5)}};
         }},
        {"a card centred across, its top 153.5 down, on a mask over the whole window", [](const UIViewPtr& root) {
             auto mask = child(root);
             auto card = child(mask);
             fullToSuperView(root, mask);
             // These rules depend on the mask's size, which itself comes from rules on the root,
             // so one pass has to solve the outer level first. Centring gives (375 - 200) / 2 =
             // 87.5, kept as a fraction.
             mask->addConstraints({fixed(card, A::Width, 200), fixed(card, A::Height, 123),
                                   rule(card, A::CenterX, mask, A::CenterX), rule(card, A::Top, mask, A::Top, 153.5)});
             return std::vector<Expect>{{mask, Rect(0, 0, 375, 667)}, {card, Rect(87.5, 153.5, 200, 123)}};
         }},
        {"a picture centred vertically in an area, 7.5 inside its left edge", [](const UIViewPtr& root) {
             auto area = child(root);
             area->setFrame(Rect(300, 129, 55, 50));
             auto eye = make<UIImageView>(UIImage::withBitmap(platform::Image(22, 14)));
             area->addSubview(eye);
             // Size comes from the picture again, and the area's frame is set by hand: (50 - 14) /
             // 2 = 18 from the top.
             area->addConstraints({rule(eye, A::CenterY, area, A::CenterY), rule(eye, A::Left, area, A::Left, 7.5)});
             return std::vector<Expect>{{eye, Rect(7.5, 18, 22, 14)}};
         }},
        {"half the width by a multiplier, the rest beside it", [](const UIViewPtr& root) {
             auto left = child(root);
             auto right = child(root);
             // The 0 is the constant and 0.5 the multiplier: 375 * 0.5 = 187.5. The right view has
             // no width rule; its two edges leave it the other half.
             root->addConstraints({rule(left, A::Width, root, A::Width, 0, 0.5), rule(left, A::Left, root, A::Left),
                                   rule(left, A::Top, root, A::Top), fixed(left, A::Height, 40),
                                   rule(right, A::Left, left, A::Right), rule(right, A::Right, root, A::Right),
                                   rule(right, A::Top, left, A::Top), rule(right, A::Height, left, A::Height)});
             return std::vector<Expect>{{left, Rect(0, 0, 187.5, 40)}, {right, Rect(187.5, 0, 187.5, 40)}};
         }},
    };
    // Each case gets a new window and root, so rules from one row cannot affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = make<UIWindow>();
        auto root = make<UIView>(Rect(0, 0, 375, 667));
        window->addSubview(root);
        auto expected = c.build(root);
        window->layoutIfNeeded();
        for (const auto& e : expected)
            EXPECT_EQ(e.view->frame(), e.frame);
    }
}

TEST_F(KitTest, ConstraintConstantsChangedAtRunTimeMoveTheViewsAtTheNextLayout)
{
    auto window = make<UIWindow>();
    auto root = make<UIView>(Rect(0, 0, 375, 667));
    window->addSubview(root);
    auto icon = make<UIView>(Rect(0, 0, 10, 10));
    auto label = make<UIView>();
    auto badge = make<UIView>();
    for (auto& v : {icon, label, badge})
        root->addSubview(v);
    // These three rules are kept in variables because their constants are changed after they have
    // been added.
    auto gap = rule(label, A::Left, icon, A::Right, 5);
    auto width = fixed(label, A::Width, 100);
    auto badgeWidth = fixed(badge, A::Width, 69);
    root->addConstraints({gap, width, fixed(label, A::Height, 12), rule(label, A::Top, root, A::Top),
                          badgeWidth, fixed(badge, A::Height, 22), rule(badge, A::Right, root, A::Right, -10),
                          rule(badge, A::Top, root, A::Top)});
    // The icon has no rules and keeps its frame, so the label starts at 10 + 5 = 15.
    window->layoutIfNeeded();
    EXPECT_EQ(label->frame(), Rect(15, 0, 100, 12));
    EXPECT_EQ(badge->frame(), Rect(296, 0, 69, 22));

    // A plain room: the gap is -10 and the texts are measured; a broadcast badge is 54 wide.
    gap->setConstant(-10);
    width->setConstant(42);
    badgeWidth->setConstant(54);
    EXPECT_EQ(label->frame(), Rect(15, 0, 100, 12)) << "frames change at layout time";
    // The new constants take effect here: the label's left becomes 10 - 10 = 0 and the badge's 375
    // - 10 - 54 = 311.
    window->layoutIfNeeded();
    EXPECT_EQ(label->frame(), Rect(0, 0, 42, 12));
    EXPECT_EQ(badge->frame(), Rect(311, 0, 54, 22));

    // The superview's size changes: the pinned views follow.
    root->setFrame(Rect(0, 0, 320, 568));
    // No rule was touched; resizing the root alone must cause a new solve, with the badge at 320 -
    // 10 - 54 = 256.
    window->layoutIfNeeded();
    EXPECT_EQ(badge->frame(), Rect(256, 0, 54, 22));

    // Removed rules no longer hold; the view stays where it was.
    root->removeConstraints(root->constraints());
    // The root grows back so that a rule still in force would show: it would move the badge to
    // 311.
    root->setFrame(Rect(0, 0, 375, 667));
    window->layoutIfNeeded();
    EXPECT_EQ(badge->frame(), Rect(256, 0, 54, 22));
}

// A rule that cannot be used is passed over without spoiling the others, and whatever no usable
// rule decides keeps its old value.
TEST_F(KitTest, ConstraintsThatCannotBeMetLeaveTheViewAlone)
{
    auto window = make<UIWindow>();
    auto root = make<UIView>(Rect(0, 0, 375, 667));
    window->addSubview(root);
    auto v = make<UIView>(Rect(5, 6, 7, 8));
    root->addSubview(v);
    auto gone = make<UIView>();
    // A rule about a view that went, a rule with no attribute, and two
    // rules that disagree (the first one holds).
    root->addConstraints({rule(v, A::Left, gone, A::Right, 3), rule(v, A::NotAnAttribute, root, A::Top, 3),
                          fixed(v, A::Width, 50), fixed(v, A::Width, 60)});
    // The view must exist while its rule is built and be let go before the layout, so that the
    // solver meets a rule whose second item has gone.
    gone.reset();
    window->layoutIfNeeded();
    // Left stays 5 and top 6, as their rules are unusable, and height 8 has none. Width is 50 from
    // the first of the two rules, not 60.
    EXPECT_EQ(v->frame(), Rect(5, 6, 50, 8));
}

namespace {

// A view that notes each layout it runs.
class CountingView : public UIView {
public:
    // All these views share one fixed size, so a case can tell a move from a resize.
    explicit CountingView(std::vector<const UIView*>* log) : UIView(Rect(0, 0, 40, 40)), m_log(log) {}
    // Notes the view itself, so the log holds the order of layout as well as the count.
    void layoutSubviews() override { m_log->push_back(this); }

private:
    // Not owned: the vector must outlive the views that write to it. The test declares it before
    // the window for that reason.
    std::vector<const UIView*>* m_log;
};

} // namespace

TEST_F(KitTest, ALayoutPassReachesEveryViewThatAskedAndNoOther)
{
    // Three branches of four views with three leaves each: 52 views under the window.
    std::vector<const UIView*> laidOut;
    auto window = make<UIWindow>();
    // Filled depth first, so middle m of branch b is at b * 4 + m, and its leaves start at three
    // times that index. Leaf 7 thus sits under middle 2 in branch 0, and leaf 35 under middle 11
    // in branch 2.
    std::vector<std::shared_ptr<CountingView>> branches, middles, leaves;
    for (int b = 0; b < 3; ++b) {
        branches.push_back(make<CountingView>(&laidOut));
        window->addSubview(branches.back());
        for (int m = 0; m < 4; ++m) {
            middles.push_back(make<CountingView>(&laidOut));
            branches.back()->addSubview(middles.back());
            for (int l = 0; l < 3; ++l) {
                leaves.push_back(make<CountingView>(&laidOut));
                middles.back()->addSubview(leaves.back());
            }
        }
    }
    window->layoutIfNeeded();
    // 3 + 12 + 36 = 51; the window is no CountingView and does not log. This pass also settles the
    // first requests, so the cases below start from a quiet tree.
    EXPECT_EQ(laidOut.size(), 51u) << "every new view is laid out once";

    struct Case {
        const char* what;
        // The order of the answer matters, as it is compared with the log element by element.
        std::function<std::vector<const UIView*>()> ask;  // answers the views that are to be laid out
        uint64_t visits;  // the window and the chains down to them
    };
    // The cases run in order on the same tree, and changes such as a resized leaf or an added view
    // stay for the later ones.
    const Case cases[] = {
        {"nothing asked", [&] { return std::vector<const UIView*>{}; }, 1},
        {"one leaf asks", [&] {
             // Four visits: the window, branch 0, middle 2 and the leaf. The two between are
             // passed through but not laid out.
             leaves[7]->setNeedsLayout();
             return std::vector<const UIView*>{leaves[7].get()};
         }, 4},
        {"a leaf in each of two branches: one asks, the other is resized", [&] {
             leaves[0]->setNeedsLayout();
             // Going from 40 x 40 to 20 x 20 asks for a layout without setNeedsLayout. Two chains
             // of three views plus the window make 7 visits.
             leaves[35]->setFrame(Rect(0, 0, 20, 20));
             return std::vector<const UIView*>{leaves[0].get(), leaves[35].get()};
         }, 7},
        {"a view is moved without a change of size", [&] {
             // Only the origin differs, so neither the view nor its parent asks, and the pass ends
             // at the window.
             middles[5]->setFrame(Rect(10, 10, 40, 40));
             return std::vector<const UIView*>{};
         }, 1},
        {"a new view is added deep in a branch", [&] {
             auto added = make<CountingView>(&laidOut);
             // The new view asks for itself, but its parent is not laid out again. The chain is
             // one level deeper: window, branch 1, middle 6, leaf 20 and the new view. The leaf
             // keeps it alive after the local pointer goes.
             leaves[20]->addSubview(added);
             return std::vector<const UIView*>{added.get()};
         }, 5},
        {"a branch asks", [&] {
             // The pass stops at the branch, since nothing below it has asked: 2 visits.
             branches[2]->setNeedsLayout();
             return std::vector<const UIView*>{branches[2].get()};
         }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before ask, so that the log holds only what this case causes.
        laidOut.clear();
        const auto expected = c.ask();
        // layoutVisits is a running total for the class, so only the difference across the pass
        // counts.
        const uint64_t before = UIView::layoutVisits();
        window->layoutIfNeeded();
        EXPECT_EQ(laidOut, expected);
        EXPECT_EQ(UIView::layoutVisits() - before, c.visits);
    }
}
