// Settings the host hands the co-host engine before it opens anything: where
// the relay settings file lives, the relay host used when that file names
// none, and the tunnel's body-cipher key. Read when a transport is built or
// bound, so a change reaches only later ones; and the maker of the RTMP
// publisher the send channels push through. Any thread.
#pragma once

#include <string>

#include "QXVideo/RTPSession/IRtmpPublisher.h"

namespace cohost {

class CEngineSetting {
public:
    // Absolute path of the relay settings file ("QXSocket.ini"). Empty, or a
    // relative path, means no file: every key then takes its default.
    static std::string GetRelaySettingsPath();
    static void SetRelaySettingsPath(const std::string& astrPath);

    // The relay host when the settings file names none.
    static std::string GetDefaultRelayHost();
    static void SetDefaultRelayHost(const std::string& astrHost);

    // The 8-character key of the relay tunnel's frame bodies; by default the
    // room kernel's body-cipher key, which the relay server expects.
    static std::string GetTunnelCipherKey();
    static void SetTunnelCipherKey(const std::string& astrKey);

    // Makes the publisher of a push URL. Without one, push URLs are refused.
    static RtmpPublisherFactory GetRtmpPublisherFactory();
    static void SetRtmpPublisherFactory(RtmpPublisherFactory aFactory);

    static const char* const DEFAULT_RELAY_HOST;
};

} // namespace cohost
