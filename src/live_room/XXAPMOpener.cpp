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

void setHandler(Handler handler) { installed().install(std::move(handler)); }

} // namespace XXAPMOpener
