// The animations running on every view, sampled on the main loop's clock.
// Views add to it and read their presentation values from it; it runs each
// completion once on the main loop: at the animations' end with true, or as
// soon as all of them were removed or replaced with false. Main thread only.
#pragma once

#include "platform/ui/CAAnimation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class UIView;

class AnimationRegistry {
public:
    // One completion shared by the animations one block started.
    struct Group {
        std::function<void(bool)> completion;
        bool finished = true;
        bool fired = false;
    };

    static AnimationRegistry& shared();

    // Runs the animation (already a copy of its own) on view under key.
    // A running animation under the same non-empty key, or with the same key
    // path when replaceKeyPath, is replaced and its completion told false.
    // blocksTouches: the view takes no touches while it runs.
    void add(UIView* view, std::shared_ptr<const CAAnimation> animation, std::string key,
             std::shared_ptr<Group> group, bool replaceKeyPath, bool blocksTouches);
    // Schedules the group's completion at its animations' end (or now when
    // it has none that end).
    void scheduleCompletion(const std::shared_ptr<Group>& group, double seconds);

    // The animation in effect on the key path (the last added) and its paced
    // progress now.
    struct Sample {
        const CAAnimation* animation = nullptr;
        double progress = 0;
    };
    std::optional<Sample> sample(const UIView* view, std::string_view keyPath);

    const CAAnimation* animationForKey(const UIView* view, std::string_view key);
    std::vector<std::string> keys(const UIView* view);
    // The views with an animation still moving (each once).
    std::vector<const UIView*> animatedViews();
    // The views with any animation, moving or held at its end, in the order
    // of their addresses: the others show their model values.
    std::vector<const UIView*> sampledViews() const;
    void remove(const UIView* view, std::string_view key);
    void removeAll(const UIView* view);
    // Animations not yet ended, over all views.
    size_t runningCount();
    // Counts every animation added or taken out (ended, removed, replaced):
    // with runningCount it tells whether the views animated can differ from
    // those of an earlier look.
    uint64_t generation() const { return m_generation; }
    // Seconds from now until the view's animations have moved what it shows
    // by `step` steps a screen of `scale` pixels a point shows (pixels,
    // levels of opacity), looked for a refresh at a time up to `horizon`: a
    // slow marquee needs a frame only that often. Their end when that comes
    // first (the view is shown at rest then); nothing when none still moves.
    std::optional<double> secondsToNextStep(const UIView* view, double scale, double step, double refresh,
                                            double horizon);
    bool blocksTouches(const UIView* view);

private:
    struct Entry {
        UIView* view = nullptr;
        std::string key;
        std::shared_ptr<const CAAnimation> animation;
        std::shared_ptr<Group> group;
        int64_t start = 0;
        bool blocksTouches = false;
    };

    double elapsed(const Entry& e) const;
    bool ended(const Entry& e) const { return e.animation->hasEnded(elapsed(e)); }
    std::vector<Entry> take(const std::function<bool(const Entry&)>& pred);
    void prune();
    // Takes entries out before their end: their groups learn they did not finish.
    template <class Pred> void cut(Pred pred);
    static void fire(const std::shared_ptr<Group>& group);
    static void runCompletion(Group& group);

    std::vector<Entry> m_entries;
    uint64_t m_generation = 0;
};

} // namespace ui
