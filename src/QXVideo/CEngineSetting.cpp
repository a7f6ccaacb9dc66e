/*
 * Keeps the engine's process-wide settings in one mutex-guarded struct that is built on first use.
 * Each getter returns a copy made under the lock, so a caller holds nothing that a later setter
 * could change beneath it.
 */
#include "QXVideo/CEngineSetting.h"

#include "RoomKernel/CKernelSetting.h"

#include <mutex>
#include <optional>

namespace cohost {
namespace {

struct Settings {
    std::mutex oMutex;
    std::string strRelaySettingsPath;
    std::string strDefaultRelayHost = CEngineSetting::DEFAULT_RELAY_HOST;
    // Has no value until SetTunnelCipherKey runs; from then on the stored key wins, as no method
    // here clears it.
    std::optional<std::string> oTunnelKey;
    RtmpPublisherFactory oPublisherFactory;
};

Settings& TheSettings()
{
    // Initialisation of a local static is thread-safe, so first calls from several threads still
    // share one object.
    static Settings oSettings;
    return oSettings;
}

} // namespace

const char* const CEngineSetting::DEFAULT_RELAY_HOST = "127.0.0.1";

std::string CEngineSetting::GetRelaySettingsPath()
{
    std::scoped_lock oLock(TheSettings().oMutex);
    return TheSettings().strRelaySettingsPath;
}

void CEngineSetting::SetRelaySettingsPath(const std::string& astrPath)
{
    std::scoped_lock oLock(TheSettings().oMutex);
    TheSettings().strRelaySettingsPath = astrPath;
}

std::string CEngineSetting::GetDefaultRelayHost()
{
    std::scoped_lock oLock(TheSettings().oMutex);
    return TheSettings().strDefaultRelayHost;
}

void CEngineSetting::SetDefaultRelayHost(const std::string& astrHost)
{
    std::scoped_lock oLock(TheSettings().oMutex);
    TheSettings().strDefaultRelayHost = astrHost;
}

std::string CEngineSetting::GetTunnelCipherKey()
{
    std::scoped_lock oLock(TheSettings().oMutex);
    // The kernel's key is asked for on each call rather than stored. This happens with oMutex
    // held, and that mutex is not recursive, so GetBodyCipherKey must not call back into this
    // class.
    return TheSettings().oTunnelKey ? *TheSettings().oTunnelKey : CKernelSetting::GetBodyCipherKey();
}

void CEngineSetting::SetTunnelCipherKey(const std::string& astrKey)
{
    std::scoped_lock oLock(TheSettings().oMutex);
    TheSettings().oTunnelKey = astrKey;
}

RtmpPublisherFactory CEngineSetting::GetRtmpPublisherFactory()
{
    std::scoped_lock oLock(TheSettings().oMutex);
    return TheSettings().oPublisherFactory;
}

void CEngineSetting::SetRtmpPublisherFactory(RtmpPublisherFactory aFactory)
{
    std::scoped_lock oLock(TheSettings().oMutex);
    TheSettings().oPublisherFactory = std::move(aFactory);
}

} // namespace cohost
