/*
 * Keeps one opener for the report screen: setOpener installs it, and push hands it the navigation
 * controller and the user id.
 */
#include "live_room/XXComplainOpener.h"

#include "app_kit/InstalledOpener.h"

namespace XXComplainOpener {

namespace {

InstalledOpener<void(ui::UINavigationController&, int64_t)>& installed()
{
    // Built on first use.
    static InstalledOpener<void(ui::UINavigationController&, int64_t)> opener("report screen: no opener installed");
    return opener;
}

} // namespace

void push(ui::UINavigationController& navigation, int64_t userId) { installed().open(navigation, userId); }

void setOpener(Opener opener) { installed().install(std::move(opener)); }

} // namespace XXComplainOpener
