/*
 * Keeps one process-wide provider behind a mutex: standard() hands out a shared reference and
 * creates the scripted provider when the slot is empty, while install() replaces it; installing
 * null makes the next standard() create a fresh scripted one.
 */
#include "platform/LocationProvider.h"

#include "platform/ScriptedLocationProvider.h"

#include <mutex>

namespace platform {

namespace {

std::mutex& providerLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<LocationProvider>& installed()
{
    static std::shared_ptr<LocationProvider> provider;
    return provider;
}

} // namespace

std::shared_ptr<LocationProvider> LocationProvider::standard()
{
    std::lock_guard guard(providerLock());
    auto& provider = installed();
    if (!provider)
        provider = std::make_shared<ScriptedLocationProvider>();
    return provider;
}

void LocationProvider::install(std::shared_ptr<LocationProvider> provider)
{
    std::lock_guard guard(providerLock());
    installed() = std::move(provider);
}

} // namespace platform
