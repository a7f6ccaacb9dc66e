/*
 * Keeps one opener for the whole program, made on first use, so setOpener() and push() reach the
 * same one whatever the start-up order.
 */
#include "live_room/XXAPMOpener.h"

#include "app_kit/InstalledOpener.h"

namespace XXAPMOpener {

namespace {

InstalledOpener<void(ui::UINavigationController&)>& installed()
{
    static InstalledOpener<void(ui::UINavigationController&)> opener("song list: no opener installed");
    return opener;
}

} // namespace

void push(ui::UINavigationController& navigation) { installed().open(navigation); }

void setOpener(Opener opener) { installed().install(std::move(opener)); }

} // namespace XXAPMOpener
