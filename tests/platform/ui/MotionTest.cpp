/*
 * Checks the kit's animations by comparing what a view shows at chosen moments with values worked
 * out by hand or by a second method. A test sets model values, starts a block or explicit
 * animation, moves the fixture's clock with advance, in milliseconds, and then reads presentation
 * values or rendered pixels. Completions go into a shared log of names and flags, so their order
 * is tested along with their result. Samples add up: an advance counts from where the last one
 * stopped, and the timings in a test have to be read as running sums.
 */
#include "KitFixture.h"

#include "platform/Log.h"
#include "platform/ui/AnimationRegistry.h"
#include "platform/ui/CABasicAnimation.h"
#include "platform/ui/CAKeyframeAnimation.h"
#include "platform/ui/CAShapeLayer.h"
#include "platform/ui/CATransition.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIWindow.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

using namespace ui;
using kit_test::KitTest;
using platform::Image;

namespace {

// The progress of the cubic Bézier through (0,0), c1, c2, (1,1) at time
// fraction x, found by halving on the curve's parameter: a method of its own,
// apart from the kit's.
double bezierByBisection(Point c1, Point c2, double x)
{
    // One coordinate of the curve at parameter s. The end points are 0 and 1, so the term for the
    // first one drops out and the term for the last is plain s cubed.
    auto coord = [](double p1, double p2, double s) {
        return 3 * (1 - s) * (1 - s) * s * p1 + 3 * (1 - s) * s * s * p2 + s * s * s;
    };
    // The x coordinate rises with s as long as both control points have x between 0 and 1, which
    // is what lets halving close in on a single s.
    double lo = 0, hi = 1;
    // A hundred halvings go past what a double can resolve, so the error left is far below the
    // 0.001 the tests allow.
    for (int i = 0; i < 100; ++i) {
        double mid = (lo + hi) / 2;
        (coord(c1.x, c2.x, mid) < x ? lo : hi) = mid;
    }
    // The s found for the time fraction gives the progress as y. With (0,0) and (1,1) as control
    // points both coordinates have the same formula, so x = 0.25 gives 0.25 back.
    return coord(c1.y, c2.y, (lo + hi) / 2);
}

// Completions as they arrive, in order.
struct Finishes {
    std::vector<std::pair<std::string, bool>> log;
    // Makes a completion that writes its name and flag into this log. It captures this, so the
    // Finishes object must stay in place and outlive the animations that can still call it.
    std::function<void(bool)> named(std::string name)
    {
        return [this, name](bool finished) { log.emplace_back(name, finished); };
    }
};

using Log = std::vector<std::pair<std::string, bool>>;

} // namespace

// Samples two-second animations at 500 and 1000 ms, which are the time fractions 0.25 and 0.5, and
// compares them with bezierByBisection.
TEST_F(KitTest, AnimationCurvesFollowTheirCubicBezierAtAQuarterAndAtHalfTime)
{
    // The standard control points of the platform's four named curves.
    struct Case {
        const char* name;
        unsigned option;
        Point c1, c2;
    } cases[] = {
        {"ease-in", AnimationOptionCurveEaseIn, {0.42, 0}, {1, 1}},
        {"ease-out", AnimationOptionCurveEaseOut, {0, 0}, {0.58, 1}},
        {"ease-in-out", AnimationOptionCurveEaseInOut, {0.42, 0}, {0.58, 1}},
        {"linear", AnimationOptionCurveLinear, {0, 0}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = make<UIView>(Rect(0, 0, 10, 10));
        // Set outside an animation block, so this is the starting value and takes effect without
        // moving.
        view->setAlpha(0);
        UIView::animate(2, 0, c.option, [&] { view->setAlpha(1); });
        advance(500);
        // The quarter sample tells the curves apart: ease-in-out has reached only about 0.129
        // here, where linear has 0.25.
        EXPECT_NEAR(view->presentationAlpha(), bezierByBisection(c.c1, c.c2, 0.25), 0.001);
        advance(500);
        // At half time ease-in-out is at 0.5 by symmetry, the same as linear, so this sample alone
        // would not tell those two apart.
        EXPECT_NEAR(view->presentationAlpha(), bezierByBisection(c.c1, c.c2, 0.5), 0.001);
        // A frame moves by the same curve.
        view->removeAllAnimations();
        UIView::animate(2, 0, c.option, [&] { view->setFrame(Rect(100, 0, 10, 10)); });
        advance(500);
        // The tolerance is the same 0.001 of progress, scaled by the 100 points the frame travels.
        EXPECT_NEAR(view->presentationFrame().x(), 100 * bezierByBisection(c.c1, c.c2, 0.25), 0.1);
        // Runs out the 1.5 s still left of the frame animation before the next curve starts.
        advance(2000);
    }
    // The plain block animation eases in and out.
    auto view = make<UIView>(Rect(0, 0, 10, 10));
    view->setAlpha(0);
    UIView::animate(1, [&] { view->setAlpha(1); });
    advance(250);
    EXPECT_NEAR(view->presentationAlpha(), bezierByBisection({0.42, 0}, {0.58, 1}, 0.25), 0.001);
}

// Follows one view through replacement, independent properties, a block of two properties, removal
// and keyed animations. The log is cleared between the parts, so a completion arriving late from
// one part would show up in the next.
TEST_F(KitTest, CompletionsTellWhetherTheirAnimationsRanToTheEnd)
{
    Finishes f;
    auto view = make<UIView>(Rect(0, 0, 10, 10));
    // A second animation of the same property ends the first at once.
    UIView::animate(1, [&] { view->setAlpha(0); }, f.named("first"));
    advance(300);
    UIView::animate(1, [&] { view->setAlpha(0.5); }, f.named("second"));
    // Moves no time: it lets the completion that is already due arrive, so the log shows that the
    // first animation ended at the moment of replacement and not at its own end.
    advance(0);
    EXPECT_EQ(f.log, (Log{{"first", false}}));
    advance(1000);
    EXPECT_EQ(f.log, (Log{{"first", false}, {"second", true}}));
    f.log.clear();

    // Another property leaves a running animation alone.
    UIView::animate(1, [&] { view->setAlpha(1); }, f.named("alpha"));
    UIView::animate(0.5, [&] { view->setFrame(Rect(50, 0, 10, 10)); }, f.named("frame"));
    // The frame runs for 0.5 s and alpha for 1 s, so the completions come in order of ending and
    // not in order of starting.
    advance(1000);
    EXPECT_EQ(f.log, (Log{{"frame", true}, {"alpha", true}}));
    f.log.clear();

    // A block of two properties finishes only when both ran out; one of
    // them replaced makes it false, when the other is done.
    UIView::animate(1, [&] {
        view->setAlpha(0.2);
        view->setFrame(Rect(0, 0, 10, 10));
    }, f.named("both"));
    advance(200);
    // Starts at 200 ms and ends at 400 ms, while the frame half of "both" still runs until 1000
    // ms.
    UIView::animate(0.2, [&] { view->setAlpha(0.9); }, f.named("alpha again"));
    advance(300);
    // At 500 ms "both" has already lost its alpha part but must stay silent, because its frame
    // part is still moving.
    EXPECT_EQ(f.log, (Log{{"alpha again", true}}));
    // Brings the clock to 1100 ms, past the end of the frame part, and only then does "both"
    // report false.
    advance(600);
    EXPECT_EQ(f.log, (Log{{"alpha again", true}, {"both", false}}));
    f.log.clear();

    // Removing the view's animations ends them with false at once, and the
    // view shows its model values.
    UIView::animate(1, [&] { view->setAlpha(0); }, f.named("removed"));
    advance(100);
    // The model alpha is 0 from the start of the block, so a value above 0.5 can come only from
    // the running animation.
    EXPECT_GT(view->presentationAlpha(), 0.5);
    view->removeAllAnimations();
    advance(0);
    EXPECT_EQ(f.log, (Log{{"removed", false}}));
    EXPECT_EQ(view->presentationAlpha(), 0);
    EXPECT_EQ(UIView::runningAnimationCount(), 0u);
    f.log.clear();

    // An explicit animation removed by key, one replaced under its key.
    auto spin = CABasicAnimation::animationWithKeyPath("transform.rotation.z");
    spin->setToValue(AnimationValue(2 * M_PI));
    spin->setDuration(1);
    spin->setCompletion(f.named("spin"));
    view->addAnimation(spin, "Rotation");
    ASSERT_NE(view->animationForKey("Rotation"), nullptr);
    // The same object is changed after it was added. The log must still name "spin" for the first
    // run, so a run has to keep the completion it was added with.
    spin->setCompletion(f.named("spin again"));
    view->addAnimation(spin, "Rotation");
    advance(0);
    EXPECT_EQ(f.log, (Log{{"spin", false}}));
    view->removeAnimation("Rotation");
    advance(0);
    EXPECT_EQ(f.log, (Log{{"spin", false}, {"spin again", false}}));
    EXPECT_EQ(view->animationForKey("Rotation"), nullptr);
}

// Uses linear curves throughout, so the expected values are simple proportions of the elapsed
// time.
TEST_F(KitTest, AnimationOptionsDelayRepeatAutoreverseAndTheCurrentState)
{
    Finishes f;
    auto view = make<UIView>(Rect(0, 0, 10, 10));

    // Delay: the old value stays on screen until the animation starts.
    UIView::animate(1, 0.5, AnimationOptionCurveLinear, [&] { view->setAlpha(0); }, f.named("delayed"));
    // 400 ms is still inside the half second of delay. The model alpha is 0 by now, yet the screen
    // must show 1.
    advance(400);
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 1);
    advance(600); // 0.5 s into the animation
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-9);
    // Together with the samples before it this makes 1499 ms, one short of the delay of 500 plus
    // the duration of 1000.
    advance(499);
    EXPECT_TRUE(f.log.empty());
    advance(1);
    EXPECT_EQ(f.log, (Log{{"delayed", true}}));
    f.log.clear();

    // Autoreverse: forwards then back, each pass the duration long.
    view->setAlpha(1);
    UIView::animate(1, 0, AnimationOptionCurveLinear | AnimationOptionAutoreverse, [&] { view->setAlpha(0); },
                    f.named("reversed"));
    advance(500);
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-9);
    // At 1500 ms the way back is half done, so the value is 0.5 again, as it was at 500 ms on the
    // way out.
    advance(1000);
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-9);
    // 1999 ms: the completion belongs to the end of both passes at 2000 ms, not to the end of the
    // first.
    advance(499);
    EXPECT_TRUE(f.log.empty());
    advance(1);
    EXPECT_EQ(f.log, (Log{{"reversed", true}}));
    f.log.clear();

    // Repeat runs until removed; with autoreverse it pulses.
    view->setAlpha(0.4);
    UIView::animate(1, 0, AnimationOptionCurveLinear | AnimationOptionRepeat | AnimationOptionAutoreverse,
                    [&] { view->setAlpha(1); }, f.named("pulse"));
    // A pulse takes 2 s there and back, so 60250 ms is 30 whole pulses and 250 ms. A quarter of
    // the way from 0.4 to 1 is 0.4 + 0.6 * 0.25 = 0.55.
    advance(60250);
    EXPECT_NEAR(view->presentationAlpha(), 0.55, 1e-9);
    // A second later the pulse is 250 ms into its way back: 1 - 0.6 * 0.25 = 0.85.
    advance(1000);
    EXPECT_NEAR(view->presentationAlpha(), 0.85, 1e-9);
    EXPECT_TRUE(f.log.empty());
    EXPECT_EQ(UIView::runningAnimationCount(), 1u);
    view->removeAllAnimations();
    advance(0);
    EXPECT_EQ(f.log, (Log{{"pulse", false}}));
    f.log.clear();

    // Interrupting: from the old target without BeginFromCurrentState, from
    // what is on screen with it.
    struct Case {
        unsigned option;
        // Where the second animation begins. At the interruption the model x is 100, the first
        // target, while the screen shows 50.
        double startsAt;
    } cases[] = {{AnimationOptionCurveLinear, 100}, {AnimationOptionCurveLinear | AnimationOptionBeginFromCurrentState, 50}};
    for (const auto& c : cases) {
        view->setFrame(Rect(0, 0, 10, 10));
        UIView::animate(1, 0, AnimationOptionCurveLinear, [&] { view->setFrame(Rect(100, 0, 10, 10)); });
        advance(500);
        UIView::animate(1, 0, c.option, [&] { view->setFrame(Rect(200, 0, 10, 10)); });
        // Read with no advance since the second animation began, so this is its starting point.
        EXPECT_NEAR(view->presentationFrame().x(), c.startsAt, 1e-9);
        advance(500);
        // Half way from the start to 200: 150 when it begins at the old target, 125 when it begins
        // from the screen.
        EXPECT_NEAR(view->presentationFrame().x(), (c.startsAt + 200) / 2, 1e-9);
        advance(1000);
    }
}

// Taps the same point during and after an animation, with and without the option that allows
// touches.
TEST_F(KitTest, AnimatedViewsTakeTouchesOnlyWhenAllowed)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow);
        auto button = make<UIButton>(Rect(0, 0, 100, 100));
        int taps = 0;
        button->addTarget(this, [&](UIControl&) { ++taps; }, ControlEventTouchUpInside);
        window->addSubview(button);
        // The button only grows in height from 100 to 120, so the point (50,50) lies inside it
        // throughout and a missed tap can be due only to the animation.
        UIView::animate(1, 0, allow ? AnimationOptionAllowUserInteraction : 0u,
                        [&] { button->setFrame(Rect(0, 0, 100, 120)); });
        advance(100);
        UIEvents::tap(*window, Point{50, 50});
        EXPECT_EQ(taps, allow ? 1 : 0);
        advance(1000);
        UIEvents::tap(*window, Point{50, 50});
        EXPECT_EQ(taps, allow ? 2 : 1) << "once the animation is over the button takes taps";
        // Takes the button out before the next pass adds its own at the same place; its handler
        // also refers to this pass's local counter.
        button->removeFromSuperview();
    }
}

TEST_F(KitTest, WithAnimationsOffBlocksApplyAtOnceAndStillComplete)
{
    Finishes f;
    auto view = make<UIView>(Rect(0, 0, 10, 10));
    // The switch is static and so not tied to this view; it is turned back on below before the
    // last animation is tried.
    UIView::setAnimationsEnabled(false);
    UIView::animate(1, [&] { view->setFrame(Rect(40, 0, 10, 10)); }, f.named("off"));
    // Read before any advance: the new frame has to be on screen as soon as the block has run.
    EXPECT_EQ(view->presentationFrame().x(), 40);
    EXPECT_EQ(UIView::runningAnimationCount(), 0u);
    advance(0);
    // The flag is true although nothing moved, so callers that wait for a finished animation carry
    // on as usual.
    EXPECT_EQ(f.log, (Log{{"off", true}}));
    UIView::setAnimationsEnabled(true);
    UIView::animate(1, [&] { view->setFrame(Rect(0, 0, 10, 10)); });
    advance(500);
    // Half time of an ease-in-out from 40 to 0, which symmetry puts exactly at 20.
    EXPECT_NEAR(view->presentationFrame().x(), 20, 1e-9);
}

// Checks explicit key times first, then key times derived from the distances between the points.
TEST_F(KitTest, KeyframePositionPassesThroughItsPointsAtTheirKeyTimes)
{
    auto view = make<UIView>(Rect(0, 0, 20, 20));
    const std::vector<Point> points{{10, 200}, {40, 120}, {60, 0}};
    auto fly = CAKeyframeAnimation::animationWithKeyPath("position");
    fly->setValues({points[0], points[1], points[2]});
    // Fractions of the 2 s duration: the first leg takes 500 ms and the second 1500 ms.
    fly->setKeyTimes({0, 0.25, 1});
    fly->setDuration(2);
    view->setCenter(points[2]); // the model is where the flight ends
    view->addAnimation(fly);
    struct Sample {
        // Milliseconds from the start of the flight; the loop turns them into steps by subtracting
        // the time already reached.
        int atMs;
        Point expected;
    } samples[] = {
        {0, points[0]},
        {250, {25, 160}}, // half way along the first leg
        {500, points[1]},
        {1250, {50, 60}}, // half way along the second, longer in time
        {2000, points[2]},
    };
    int now = 0;
    for (const auto& s : samples) {
        advance(s.atMs - now);
        now = s.atMs;
        Rect f = view->presentationFrame();
        // The position is the view's centre, so the middle of the presented frame is compared and
        // not its origin.
        EXPECT_NEAR(f.midX(), s.expected.x, 1e-9) << s.atMs;
        EXPECT_NEAR(f.midY(), s.expected.y, 1e-9) << s.atMs;
    }

    // Paced: key times by distance (30-40-50 legs of 50 and 100 points).
    auto paced = CAKeyframeAnimation::animationWithKeyPath("position");
    paced->setValues({Point{0, 0}, Point{30, 40}, Point{30, 140}});
    paced->setCalculationMode(CAKeyframeAnimation::CalculationMode::Paced);
    paced->setDuration(3);
    view->addAnimation(paced);
    // The first leg is 50 of 150 points, a third of the 3 s, so the middle point is due at 1 s.
    // Evenly spread key times would bring it only at 1.5 s.
    advance(1000);
    EXPECT_NEAR(view->presentationFrame().midX(), 30, 1e-9);
    EXPECT_NEAR(view->presentationFrame().midY(), 40, 1e-9);
}

TEST_F(KitTest, KeyframeScaleAndRotationChangeOnlyTheirPartOfTheTransform)
{
    auto view = make<UIView>(Rect(0, 0, 20, 20));
    // This offset is the part neither animation may touch; the checks of tx below would fail if a
    // scale or rotation replaced the whole transform.
    view->setTransform(AffineTransform::translation(5, 0));
    // A pop: 0.01, 1.1, 0.9, 1.0 over 0.3 s.
    auto pop = CAKeyframeAnimation::animationWithKeyPath("transform.scale");
    pop->setValues({0.01, 1.1, 0.9, 1.0});
    pop->setDuration(0.3);
    view->addAnimation(pop);
    // With no key times given, four values make three equal legs of 100 ms, so this moment falls
    // exactly on 1.1.
    advance(100);
    EXPECT_NEAR(view->presentationValue("transform.scale")->number(), 1.1, 1e-9);
    AffineTransform t = view->presentationTransform();
    EXPECT_NEAR(t.a, 1.1, 1e-9);
    EXPECT_NEAR(t.d, 1.1, 1e-9);
    EXPECT_NEAR(t.tx, 5, 1e-9);
    // At 300 ms the pop is over and the view is back at its model transform.
    advance(200);
    EXPECT_EQ(view->presentationTransform(), view->transform());

    // Two turns of 0.5 s, linear, kept at the end.
    auto spin = CABasicAnimation::animationWithKeyPath("transform.rotation.z");
    // No from value is set, so the turn starts from the model's rotation, which is 0.
    spin->setToValue(AnimationValue(2 * M_PI));
    spin->setDuration(0.5);
    spin->setRepeatCount(2);
    spin->setRemovedOnCompletion(false);
    // Keeping the end state takes both settings: the animation must stay attached, and its fill
    // must hold the last value after its active time.
    spin->setFillMode(FillMode::Forwards);
    view->addAnimation(spin, "Rotation");
    // The first turn takes 500 ms, and 125 of the next 500 ms is a quarter turn, hence the angle
    // of half pi.
    advance(625); // a quarter into the second turn
    t = view->presentationTransform();
    EXPECT_NEAR(std::atan2(t.b, t.a), M_PI / 2, 1e-9);
    EXPECT_NEAR(t.tx, 5, 1e-9);
    advance(10000);
    EXPECT_NE(view->animationForKey("Rotation"), nullptr) << "kept at its end state";
    // Reads the key path's number, because a matrix cannot tell a full turn from no turn.
    EXPECT_NEAR(view->presentationValue("transform.rotation.z")->number(), 2 * M_PI, 1e-9);
}

// Checks the stroke end first as a number and then as drawn pixels, counted against the full ring.
TEST_F(KitTest, StrokeEndRunsDownFromItsFractionToNothingOverThirtySeconds)
{
    auto host = make<UIView>(Rect(0, 0, 44, 44));
    host->setBackgroundColor(whiteColor());
    auto ring = make<CAShapeLayer>(host->bounds());
    // The arc starts at minus half pi, twelve o'clock with y pointing down, and goes clockwise
    // through a full circle.
    ring->setPath(UIBezierPath::bezierPathWithArcCenter({22, 22}, 17.5, -M_PI / 2, 3 * M_PI / 2, true));
    ring->setStrokeColor(rgb(243, 52, 117));
    ring->setLineWidth(3);
    host->addSubview(ring);
    // Counts pixels that are mostly ring. White passes the test for red but fails the one for
    // green, so the background and the faint edge pixels are left out.
    auto redPixels = [&] {
        Image image = renderImage(*host);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (auto p = image.pixel(x, y); p.r > 200 && p.g < 120)
                    ++n;
        return n;
    };
    const int full = redPixels();
    // The later share is a division by this count, so a ring that was hardly drawn must stop the
    // test here. The band covers about 2 * pi * 17.5 * 3 = 330 square points.
    ASSERT_GT(full, 200);

    Finishes f;
    const double p = 0.8;
    // The model goes to its final value before the animation is added, so the ring stays empty
    // once the run-down is over.
    ring->setStrokeEnd(0);
    auto runDown = CABasicAnimation::animationWithKeyPath("strokeEnd");
    // The start has to be given, since the model value is already 0 and would leave nothing to run
    // down.
    runDown->setFromValue(AnimationValue(p));
    runDown->setToValue(AnimationValue(0.0));
    runDown->setDuration(30);
    runDown->setCompletion(f.named("run-down"));
    ring->addAnimation(runDown, "strokeEndAnimation");
    struct Sample {
        int atMs;
        double strokeEnd;
    } samples[] = {{0, p}, {7500, 0.75 * p}, {15000, 0.5 * p}, {29000, p / 30}, {30000, 0}};
    int now = 0;
    for (const auto& s : samples) {
        advance(s.atMs - now);
        now = s.atMs;
        EXPECT_NEAR(ring->presentationValue("strokeEnd")->number(), s.strokeEnd, 1e-9) << s.atMs;
    }
    EXPECT_EQ(f.log, (Log{{"run-down", true}}));
    EXPECT_EQ(redPixels(), 0) << "the ring stays empty afterwards";

    // Drawn: the arc's share of red follows the stroke end; its head is at
    // twelve o'clock and it runs clockwise, so at p = 0.25 only the upper
    // right quarter is red.
    ring->addAnimation(runDown, "strokeEndAnimation");
    // 20625 of 30000 ms is 0.6875 of the way, which leaves 0.8 * 0.3125 = 0.25.
    advance(20625); // 0.25 of the circle left
    Image image = renderImage(*host);
    EXPECT_NEAR(double(redPixels()) / full, 0.25, 0.05);
    // Twelve across and twelve up is about 17 points from the centre, inside the ring's band from
    // 16 to 19.
    EXPECT_GT(image.pixel(22 + 12, 22 - 12).r, 200) << "upper right is drawn";
    EXPECT_EQ(image.pixel(22 - 12, 22 - 12), (Image::Pixel{255, 255, 255, 255})) << "upper left is not";
    // Replacing it under its key ends the first with false.
    ring->addAnimation(runDown, "strokeEndAnimation");
    advance(0);
    EXPECT_EQ(f.log.back(), (std::pair<std::string, bool>{"run-down", false}));
    // Runs the replacement to its end while f, which its completion writes to, still exists.
    advance(30000);
}

// Renders a black view pushed in over a white host and looks at one pixel on either side of the
// moving edge.
TEST_F(KitTest, PushTransitionSlidesTheContentInFromItsSide)
{
    auto host = make<UIView>(Rect(0, 0, 100, 40));
    host->setBackgroundColor(whiteColor());
    // The transition is put on this layer between host and content. It has no colour of its own,
    // so the host's white shows wherever the content has not arrived yet.
    auto lane = make<UIView>(Rect(0, 0, 100, 40));
    host->addSubview(lane);
    auto content = make<UIView>(Rect(0, 0, 100, 40));
    content->setBackgroundColor(blackColor());
    lane->addSubview(content);
    struct Case {
        CATransition::Subtype from;
        Point black, white; // pixels half way: covered already, not yet
    } cases[] = {
        {CATransition::Subtype::FromRight, {75, 20}, {25, 20}},
        {CATransition::Subtype::FromLeft, {25, 20}, {75, 20}},
        {CATransition::Subtype::FromTop, {50, 5}, {50, 35}},
        {CATransition::Subtype::FromBottom, {50, 35}, {50, 5}},
    };
    for (const auto& c : cases) {
        auto push = CATransition::animation();
        push->setType(CATransition::Type::Push);
        push->setSubtype(c.from);
        push->setDuration(1);
        push->setFillMode(FillMode::Forwards);
        // Linear timing puts the edge exactly in the middle at 500 ms: x = 50 for the sideways
        // pushes and y = 20 for the vertical ones.
        push->setTimingFunction(CAMediaTimingFunction(CAMediaTimingFunction::Name::Linear));
        // The key is the same on each pass, so a new push replaces what the previous one left
        // attached.
        lane->addAnimation(push, "pushAnimation");
        advance(500);
        Image image = renderImage(*host);
        EXPECT_EQ(image.pixel(int(c.black.x), int(c.black.y)), (Image::Pixel{0, 0, 0, 255}));
        EXPECT_EQ(image.pixel(int(c.white.x), int(c.white.y)), (Image::Pixel{255, 255, 255, 255}));
        advance(500);
        image = renderImage(*host);
        // The pixel that was still white half way is covered at the end, so the content has
        // arrived in full.
        EXPECT_EQ(image.pixel(int(c.white.x), int(c.white.y)), (Image::Pixel{0, 0, 0, 255}));
    }
}

TEST_F(KitTest, AnAnimationOfAKeyPathWithNoMeasureAsksForEveryRefreshAndSaysSoOnce)
{
    // A key path new to each run of the case: it is said once a program.
    static int run = 0;
    const std::string path = "glow" + std::to_string(++run);
    std::mutex linesLock;
    std::vector<std::string> lines;
    // The sink and the checks at the end share the lines under one lock, so a line logged from
    // another thread cannot clash with reading them.
    platform::Log::setSink([&](platform::LogLevel, const std::string& line) {
        std::lock_guard<std::mutex> lock(linesLock);
        lines.push_back(line);
    });
    auto glow = CABasicAnimation::animationWithKeyPath(path);
    glow->setFromValue(AnimationValue(0.0));
    glow->setToValue(AnimationValue(1.0));
    glow->setDuration(1);
    // A point a second: no step of two pixels within the look ahead.
    auto creep = CABasicAnimation::animationWithKeyPath("position");
    creep->setFromValue(AnimationValue(Point{20, 20}));
    creep->setToValue(AnimationValue(Point{21, 20}));
    creep->setDuration(1);
    auto lone = make<UIView>(Rect(0, 0, 40, 40));
    auto both = make<UIView>(Rect(0, 0, 40, 40));
    // The control case: it carries only the measurable animation and so must not ask for every
    // refresh.
    auto creeping = make<UIView>(Rect(0, 0, 40, 40));
    lone->addAnimation(glow);
    both->addAnimation(creep);
    both->addAnimation(glow);
    creeping->addAnimation(creep);

    constexpr double kRefresh = 0.017, kHorizon = 0.25, kStep = 2, kScale = 1;
    auto& registry = AnimationRegistry::shared();
    for (int frame = 0; frame < 3; ++frame) {
        // The view with both animations must follow the more demanding one: the unmeasured key
        // path asks for the next refresh although the slow move could wait.
        for (const UIView* v : {lone.get(), both.get()}) {
            const auto next = registry.secondsToNextStep(v, kScale, kStep, kRefresh, kHorizon);
            ASSERT_TRUE(next.has_value()) << "frame " << frame;
            EXPECT_NEAR(*next, kRefresh, 1e-9) << "frame " << frame;
        }
        const auto slow = registry.secondsToNextStep(creeping.get(), kScale, kStep, kRefresh, kHorizon);
        ASSERT_TRUE(slow.has_value());
        // At one point a second and scale 1, a step of two pixels takes 2 s. That is past the look
        // ahead of 0.25 s, so the answer is the look ahead itself.
        EXPECT_NEAR(*slow, kHorizon, 1e-9) << "frame " << frame;
        advance(17);
    }
    // The sink refers to local variables, so it is taken out before they go.
    platform::Log::setSink({});

    std::lock_guard<std::mutex> lock(linesLock);
    // The quotes keep one numbered name from matching inside a longer one, as glow1 would in
    // glow10.
    const std::string named = "\"" + path + "\"";
    size_t told = 0, aboutRefreshes = 0;
    for (const auto& line : lines) {
        told += line.find(named) != std::string::npos;
        aboutRefreshes += line.find("every refresh") != std::string::npos;
    }
    EXPECT_EQ(told, 1u) << "the key path with no measure is said once, over two views and three frames";
    EXPECT_EQ(aboutRefreshes, 1u) << "a key path with a measure is not said";
}
