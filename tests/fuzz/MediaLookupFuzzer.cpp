// Feeds the mic media service's HTTP reply parsers and the engine's mic
// configuration parser with arbitrary text. The first byte picks the parser;
// the rest is the reply as it would arrive.
#include "ChatRoomVideoP2P/CMicAVConfig.h"
#include "QXVideo/EngineLog.h"
#include "media_service/VMMediaWebclientManger.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool setUp()
{
    platform::Log::setMinLevel(platform::LogLevel::Error);
    cohost::SetEngineLogSink([](const std::string&) {});
    platform::MainLoop::main().bindToCurrentThread();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    (void)ready;
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto& service = VMMediaWebclientManger::defaultWebClient();
    switch (data[0] % 4) {
    case 0:
        service.setCurrentRoomID(7);
        service.OnGetRoomAvsAdress(text);
        break;
    case 1:
        service.setCurrentRoomID(7);
        service.setIsOpenAvsSuc(true);
        service.setIsNeedGetRoomMicInfo(true);
        service.OnGetRoomMicCifInfo(text);
        break;
    case 2: {
        cohost::CMicAVConfig parser;
        uint32_t count = 0;
        uint8_t big = 0;
        parser.InitAVConfigParam(text.c_str(), &count, &big);
        break;
    }
    default:
        VMMediaWebclientManger::valueListWithString(text);
        break;
    }
    // What the service posted for the screens (results, the media-server hand-off).
    platform::MainLoop::main().drain();
    return 0;
}
