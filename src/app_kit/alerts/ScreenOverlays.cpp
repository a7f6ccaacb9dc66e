/*
 * One list links each overlay to its owner and its closing function. Every entry point runs the
 * same pass, which first drops overlays that are gone or have no superview, so one that closes by
 * itself need not report it. An overlay must therefore be in a view before the next pass, or it is
 * forgotten without being closed.
 */
#include "app_kit/alerts/ScreenOverlays.h"

#include <vector>

namespace {

struct Overlay {
    const ui::UIViewController* owner = nullptr;
    std::weak_ptr<ui::UIView> view;
    std::function<void()> close;

    bool shown() const
    {
        auto v = view.lock();
        return v && v->superview();
    }
};

std::vector<Overlay>& overlays()
{
    static std::vector<Overlay> all;
    return all;
}

// Closes those that match, after taking them off the list: a close may open
// or close others.
template <class Matches>
void closeWhere(Matches matches)
{
    std::vector<std::function<void()>> closing;
    std::erase_if(overlays(), [&](const Overlay& overlay) {
        if (!overlay.shown())
            return true;
        if (!matches(overlay))
            return false;
        closing.push_back(overlay.close);
        return true;
    });
    for (const auto& close : closing)
        if (close)
            close();
}

} // namespace

void ScreenOverlays::tie(const ui::UIViewController* owner, const std::shared_ptr<ui::UIView>& overlay,
                         std::function<void()> close)
{
    if (!overlay)
        return;
    // Matches nothing, so this just clears out dead entries.
    closeWhere([](const Overlay&) { return false; });
    overlays().push_back(Overlay{owner, overlay, std::move(close)});
}

void ScreenOverlays::closeOf(const ui::UIViewController& owner)
{
    // Compares addresses; overlays tied to null never match.
    closeWhere([&owner](const Overlay& overlay) { return overlay.owner == &owner; });
}

void ScreenOverlays::closeAll()
{
    closeWhere([](const Overlay&) { return true; });
}

size_t ScreenOverlays::shownCount()
{
    closeWhere([](const Overlay&) { return false; });
    return overlays().size();
}
