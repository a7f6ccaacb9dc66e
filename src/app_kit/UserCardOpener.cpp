/*
 * Keeps the installed opener in a function-local static, built on first use, and hands it cards
 * that carry an item.
 */
#include "app_kit/UserCardOpener.h"

#include "app_kit/InstalledOpener.h"

namespace UserCardOpener {

namespace {

InstalledOpener<void(const Card&)>& installed()
{
    static InstalledOpener<void(const Card&)> opener("user card: no opener installed");
    return opener;
}

} // namespace

void setOpener(Opener opener) { installed().install(std::move(opener)); }

void open(const Card& card)
{
    if (!card.item)
        return;
    installed().open(card);
}

} // namespace UserCardOpener
