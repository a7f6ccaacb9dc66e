// An animation a view (or shape layer) runs on the main loop's clock: how
// long, after what delay, how often, whether it plays back again, its pace,
// and what the view shows once it ends. The view keeps its own copy, so the
// object may be changed and added again. Main thread only. Subclasses say
// what is animated (CABasicAnimation, CAKeyframeAnimation, CATransition).
#pragma once

#include "platform/ui/CAMediaTimingFunction.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

// A value an animation moves through: one number (opacity, scale, angle,
// stroke end) or the components of a point, rect, transform or colour.
struct AnimationValue {
    std::vector<double> components;

    AnimationValue() = default;
    AnimationValue(double v) : components{v} {}
    AnimationValue(Point p) : components{p.x, p.y} {}
    AnimationValue(Rect r) : components{r.x(), r.y(), r.width(), r.height()} {}
    AnimationValue(const AffineTransform& t) : components{t.a, t.b, t.c, t.d, t.tx, t.ty} {}
    AnimationValue(const Color& c) : components{c.red, c.green, c.blue, c.alpha} {}

    double number() const { return at(0); }
    Point point() const { return Point{at(0), at(1)}; }
    Rect rect() const { return Rect(at(0), at(1), at(2), at(3)); }
    AffineTransform transform() const { return AffineTransform{at(0), at(1), at(2), at(3), at(4), at(5)}; }
    Color color() const { return Color{at(0), at(1), at(2), at(3)}; }

    // Component by component from a (t = 0) to b (t = 1).
    static AnimationValue mix(const AnimationValue& a, const AnimationValue& b, double t);
    // The straight distance between the two (paced key frames).
    static double distance(const AnimationValue& a, const AnimationValue& b);

private:
    double at(size_t i) const { return i < components.size() ? components[i] : 0; }
};

enum class FillMode { Removed, Forwards, Backwards, Both };

class CAAnimation {
public:
    static constexpr double forever = std::numeric_limits<double>::infinity();

    virtual ~CAAnimation() = default;
    virtual std::shared_ptr<CAAnimation> copy() const = 0;

    // What the animation changes ("position", "opacity", "transform.scale",
    // "transform.rotation.z", "strokeEnd"; a transition's is "transition").
    const std::string& keyPath() const { return m_keyPath; }
    void setKeyPath(std::string keyPath) { m_keyPath = std::move(keyPath); }

    // Seconds of one pass (0 means the platform's 0.25).
    double duration() const { return m_duration > 0 ? m_duration : 0.25; }
    void setDuration(double seconds) { m_duration = std::isfinite(seconds) ? std::max(0.0, seconds) : 0; }
    // Seconds after adding before the first pass starts.
    double beginTime() const { return m_beginTime; }
    void setBeginTime(double seconds) { m_beginTime = std::isfinite(seconds) ? std::max(0.0, seconds) : 0; }
    // Passes to play (0 plays one; forever never ends).
    double repeatCount() const { return m_repeatCount; }
    void setRepeatCount(double count) { m_repeatCount = std::isnan(count) ? 0 : std::max(0.0, count); }
    // Each pass plays forwards, then backwards.
    bool autoreverses() const { return m_autoreverses; }
    void setAutoreverses(bool on) { m_autoreverses = on; }
    // The pace of each pass; linear unless set.
    const CAMediaTimingFunction& timingFunction() const { return m_timing; }
    void setTimingFunction(CAMediaTimingFunction f) { m_timing = f; }
    // Once it ends the animation is dropped, unless this is false; a kept
    // animation with a forwards fill keeps showing its end value.
    bool isRemovedOnCompletion() const { return m_removedOnCompletion; }
    void setRemovedOnCompletion(bool on) { m_removedOnCompletion = on; }
    FillMode fillMode() const { return m_fillMode; }
    void setFillMode(FillMode mode) { m_fillMode = mode; }
    // Told, on the main loop, that the animation stopped: finished is false
    // when it was removed or replaced before its end.
    const std::function<void(bool)>& completion() const { return m_completion; }
    void setCompletion(std::function<void(bool)> completion) { m_completion = std::move(completion); }

    // Seconds from the start of the first pass to the end of the last.
    double activeDuration() const;
    // The paced progress (0..1) at `elapsed` seconds after adding, or nothing
    // when the animation has no effect then (before its delay without a
    // backwards fill, after its end without a kept forwards fill).
    std::optional<double> progressAt(double elapsed) const;
    bool hasEnded(double elapsed) const { return elapsed + 1e-9 >= m_beginTime + activeDuration(); }

    // The animated value at a paced progress.
    virtual AnimationValue valueAt(double progress) const = 0;

protected:
    CAAnimation() = default;
    CAAnimation(const CAAnimation&) = default;

private:
    std::string m_keyPath;
    double m_duration = 0;
    double m_beginTime = 0;
    double m_repeatCount = 0;
    bool m_autoreverses = false;
    CAMediaTimingFunction m_timing;
    bool m_removedOnCompletion = true;
    FillMode m_fillMode = FillMode::Removed;
    std::function<void(bool)> m_completion;
};

} // namespace ui
