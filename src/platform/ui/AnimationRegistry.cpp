#include "platform/ui/AnimationRegistry.h"

#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace ui {

namespace {
int64_t nowMs() { return platform::MainLoop::main().now().count(); }

// How many steps a screen shows between two values of keyPath on a view of
// this size: pixels for what moves, levels of 8-bit colour for what fades.
// A key path of unknown measure counts as a step at any change.
double stepsBetween(const std::string& keyPath, const AnimationValue& a, const AnimationValue& b, Size size,
                    double scale)
{
    auto diff = [&](size_t i) {
        const double x = i < a.components.size() ? a.components[i] : 0;
        const double y = i < b.components.size() ? b.components[i] : 0;
        return std::abs(x - y);
    };
    auto largest = [&](size_t from, size_t to) {
        double d = 0;
        for (size_t i = from; i < to; ++i)
            d = std::max(d, diff(i));
        return d;
    };
    const size_t n = std::max(a.components.size(), b.components.size());
    const double extent = std::max(size.width, size.height) * scale;
    if (keyPath == "position" || keyPath == "frame" || keyPath == "bounds")
        return largest(0, n) * scale;
    if (keyPath == "transform")  // a, b, c, d scale the view's extent; tx, ty move it
        return std::max(largest(0, 4) * extent, largest(4, 6) * scale);
    if (keyPath == "transform.scale")
        return largest(0, n) * extent;
    if (keyPath == "transform.rotation.z")  // its corners travel the farthest
        return largest(0, n) * std::hypot(size.width, size.height) / 2 * scale;
    if (keyPath == "opacity")
        return largest(0, n) * 255;
    if (keyPath == "strokeEnd")  // of a path about the view's outline
        return largest(0, n) * 2 * (size.width + size.height) * scale;
    if (!(largest(0, n) > 0))
        return 0;
    // Said once a key path: it may be the reason an idle screen is drawn at
    // every refresh.
    static std::set<std::string> told;
    if (told.insert(keyPath).second)
        VLOG_INFO("an animation of \"%s\", which has no measure on the screen, is drawn at every refresh",
                  keyPath.c_str());
    return std::numeric_limits<double>::infinity();
}
} // namespace

AnimationRegistry& AnimationRegistry::shared()
{
    static AnimationRegistry registry;
    return registry;
}

// A completion runs once and is dropped at once: what it holds (a screen
// being dismissed) must not live on with an ended animation that waits for
// the next prune.
void AnimationRegistry::runCompletion(Group& group)
{
    auto completion = std::move(group.completion);
    group.completion = nullptr;
    if (completion)
        completion(group.finished);
}

double AnimationRegistry::elapsed(const Entry& e) const { return double(nowMs() - e.start) / 1000.0; }

void AnimationRegistry::fire(const std::shared_ptr<Group>& group)
{
    if (!group || group->fired)
        return;
    group->fired = true;
    if (group->completion)
        // The kit's own step, whoever is logged in: the completion keeps
        // the rule its caller gave it.
        platform::MainLoop::main().post(platform::sessionFree([group] { runCompletion(*group); }));
}

std::vector<AnimationRegistry::Entry> AnimationRegistry::take(const std::function<bool(const Entry&)>& pred)
{
    // Entries leave the list before they are destroyed: what their
    // completions hold may be a view whose destructor comes back here.
    auto it = std::stable_partition(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return !pred(e); });
    std::vector<Entry> out(std::make_move_iterator(it), std::make_move_iterator(m_entries.end()));
    m_entries.erase(it, m_entries.end());
    if (!out.empty())
        ++m_generation;
    return out;
}

void AnimationRegistry::prune()
{
    take([&](const Entry& e) { return ended(e) && e.animation->isRemovedOnCompletion(); });
}

template <class Pred> void AnimationRegistry::cut(Pred pred)
{
    prune();
    std::vector<std::shared_ptr<Group>> touched;
    std::vector<Entry> gone = take(pred);
    for (auto& e : gone) {
        if (!ended(e) && e.group && !e.group->fired) {
            e.group->finished = false;
            touched.push_back(e.group);
        }
    }
    // A group whose every animation is gone is told now; one with others
    // still running is told at their end.
    for (auto& g : touched) {
        bool live = std::any_of(m_entries.begin(), m_entries.end(),
                                [&](const Entry& e) { return e.group == g && !ended(e); });
        if (!live)
            fire(g);
    }
}

void AnimationRegistry::add(UIView* view, std::shared_ptr<const CAAnimation> animation, std::string key,
                            std::shared_ptr<Group> group, bool replaceKeyPath, bool blocksTouches)
{
    const std::string& path = animation->keyPath();
    cut([&](const Entry& e) {
        return e.view == view && ((!key.empty() && e.key == key) || (replaceKeyPath && e.animation->keyPath() == path));
    });
    m_entries.push_back(Entry{view, std::move(key), std::move(animation), std::move(group), nowMs(), blocksTouches});
    ++m_generation;
}

void AnimationRegistry::scheduleCompletion(const std::shared_ptr<Group>& group, double seconds)
{
    if (!group || !std::isfinite(seconds))
        return;
    const auto ms = std::chrono::milliseconds(std::max<int64_t>(0, std::llround(seconds * 1000)));
    // Session-free: the kit's animations end whoever is logged in, and the
    // group is held by value.
    platform::MainLoop::main().postDelayed(ms, platform::sessionFree([group] {
        if (group->fired)
            return;
        group->fired = true;
        runCompletion(*group);
    }));
}

std::optional<AnimationRegistry::Sample> AnimationRegistry::sample(const UIView* view, std::string_view keyPath)
{
    // Asked for each view and key path at every frame, so no pruning here:
    // an ended animation that goes on completion has no progress anyway,
    // and only the view's own entries read the clock.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->view != view || it->animation->keyPath() != keyPath)
            continue;
        if (auto p = it->animation->progressAt(elapsed(*it)))
            return Sample{it->animation.get(), *p};
    }
    return std::nullopt;
}

const CAAnimation* AnimationRegistry::animationForKey(const UIView* view, std::string_view key)
{
    prune();
    for (auto& e : m_entries)
        if (e.view == view && !key.empty() && e.key == key)
            return e.animation.get();
    return nullptr;
}

std::vector<std::string> AnimationRegistry::keys(const UIView* view)
{
    prune();
    std::vector<std::string> out;
    for (auto& e : m_entries)
        if (e.view == view && !e.key.empty())
            out.push_back(e.key);
    return out;
}

std::vector<const UIView*> AnimationRegistry::animatedViews()
{
    prune();
    std::vector<const UIView*> out;
    for (auto& e : m_entries)
        if (!ended(e) && std::find(out.begin(), out.end(), e.view) == out.end())
            out.push_back(e.view);
    return out;
}

std::vector<const UIView*> AnimationRegistry::sampledViews() const
{
    std::vector<const UIView*> out;
    out.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        out.push_back(e.view);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void AnimationRegistry::remove(const UIView* view, std::string_view key)
{
    cut([&](const Entry& e) { return e.view == view && !key.empty() && e.key == key; });
}

void AnimationRegistry::removeAll(const UIView* view)
{
    cut([&](const Entry& e) { return e.view == view; });
}

size_t AnimationRegistry::runningCount()
{
    prune();
    return size_t(std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return !ended(e); }));
}

std::optional<double> AnimationRegistry::secondsToNextStep(const UIView* view, double scale, double step,
                                                          double refresh, double horizon)
{
    std::optional<double> next;
    const Size size = view->bounds().size;
    for (const Entry& e : m_entries) {
        if (e.view != view || ended(e))
            continue;
        const CAAnimation& a = *e.animation;
        const double now = elapsed(e);
        const double end = a.beginTime() + a.activeDuration() - now;
        auto valueAt = [&](double t) -> std::optional<AnimationValue> {
            if (auto p = a.progressAt(t))
                return a.valueAt(*p);
            return std::nullopt;
        };
        const auto shown = valueAt(now);
        // A step later than one already found for another animation is
        // never the answer: the look ends there.
        double due = std::min({end, horizon, next.value_or(horizon)});
        for (double t = refresh; t < due; t += refresh) {
            const auto then = valueAt(now + t);
            if (shown.has_value() != then.has_value() ||
                (shown && stepsBetween(a.keyPath(), *shown, *then, size, scale) >= step)) {
                due = t;
                break;
            }
        }
        next = std::min(next.value_or(due), due);
        if (*next <= refresh)
            break;
    }
    return next;
}

bool AnimationRegistry::blocksTouches(const UIView* view)
{
    prune();
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry& e) { return e.view == view && e.blocksTouches && !ended(e); });
}

} // namespace ui
