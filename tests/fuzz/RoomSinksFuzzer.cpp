// Fuzz target of the room service's sinks: arbitrary bytes go through the
// room-server kernel's decoders (an inner record into the dispatcher, a
// wrapper record, a push-server message) to the room service's own process
// object, whose sinks convert them and hand them to the room client, which
// keeps them in the logged-in user's room and tells a screen. The media side
// is a link that does nothing, and every HTTP request goes to a proxy that
// refuses, so nothing leaves the process. The main loop runs on a virtual
// clock that never moves: no retry or reconnection fires.
// Built in the fuzz build (VELMORA_FUZZ) and run by scripts/fuzz.sh.
#include "RoomKernel/kernel/CKernel.h"
#include "RoomKernel/kernel/CMpsKernel.h"
#include "OfflineHome.h"
#include "OfflineKernelService.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMRoomItem.h"
#include "model/VMRoomWebClientDelegate.h"
#include "model/VMUserItem.h"
#include "platform/AppHome.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "room_service/CRoomProcess.h"
#include "room_service/RoomKernelBinding.h"
#include "room_service/MediaRoomLink.h"
#include "room_service/VMRoomWebClientManager.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The media side as far as the room service asks it: flags that let every
// path run, and no capture, engine or push behind them.
class QuietMediaLink : public MediaRoomLink {
public:
    void startLivePush(const std::string&) override {}
    void setIsEnterRoom(bool) override {}
    void openAvsMedia() override {}
    bool isQueryAvsSuc() const override { return true; }
    void setIsQueryAvsSuc(bool) override {}
    bool isOpenAvsSuc() const override { return true; }
    bool isFangjian() const override { return false; }
    bool isMine() const override { return false; }
    std::shared_ptr<VMMicInfoItem> speakerMicInfoItem() const override { return nullptr; }
    void addAvsInfoItem(const std::shared_ptr<VMAVSInfoItem>&) override {}
    void createAvsMeaia() override {}
    void createAvsMicWithNumber(int32_t) override {}
    void closeAvsMicWithIndex(int32_t) override {}
    void closeAvsMicWithIndexNum(int32_t) override {}
    void openAvsMicWithIndexNum(int32_t) override {}
    void startSpeaker(const std::shared_ptr<VMMicInfoItem>&) override {}
    void stopSpeaker() override {}
    void updateAllVideoMic() override {}
    void updateAllAudioMic() override {}
    int32_t SetAvsRtmpPullUrl(int32_t, const std::string&) override { return 1; }
    int32_t SetAvsRtmpPushUrl(const std::string&) override { return 1; }
};

// The live-room screen as the room client sees it: it takes the login, and
// every call reaches it (each does nothing).
class RoomScreen : public VMRoomWebClientDelegate {
public:
    bool respondsToSelector(std::string_view) const override { return true; }
    bool isKindOfClass(std::string_view name) const override { return name == "VMDirectSeedingCtrl"; }
};

struct Harness {
    CKernel oKernel;
    OfflineKernelService oService;
    CMpsKernel oMps{&oService};
    std::shared_ptr<VMRoomWebClientManager> pClient;
    std::shared_ptr<VMCurrentUserItem> pUser = std::make_shared<VMCurrentUserItem>();
    std::shared_ptr<RoomScreen> pScreen = std::make_shared<RoomScreen>();

    Harness()
    {
        offlineWithOwnHome("room-sinks");
        auto& loop = platform::MainLoop::main();
        loop.bindToCurrentThread();
        loop.useVirtualClock(true);

        MediaRoomLink::setCurrent(std::make_shared<QuietMediaLink>());
        roomservice::setSdkKernelFactoryForTesting([this](ISdkKernel** out) {
            *out = &oKernel;
            return out;
        });
        pClient = VMRoomWebClientManager::defaultWebClient();
        pClient->setNetworkProbe([] { return 1; });
        pClient->createRoomObject();
        oMps.SetProcess(&CRoomProcess::instance());

        pUser->ID = 1001;
        pUser->setName("fuzz");
        VMWebClientManager::defaultWebClient().setCurrentUserItem(pUser);
        oKernel.SetUserInfo(1001, "fuzz", "fuzz", 1, 0, 0, 0, 0);
        oService.StoreUserInfo(1001, "fuzz", "fuzz", 1, 0, 0, 0, 0);
    }

    // A room with two mics, an anchor and one viewer, entered and watched,
    // for every input (a record may have left it).
    void enterRoom()
    {
        if (!pUser->currentRoomItem()) {
            VMRoomItem room;
            room.ID = 42;
            pUser->setUpCurrentRoomItemWithRoomItem(room);
            auto current = pUser->currentRoomItem();
            auto anchor = std::make_shared<VMUserItem>();
            anchor->ID = 5566;
            {
                std::lock_guard lock(current->userListLock);
                current->anchorUserItem = anchor;
            }
            auto viewer = std::make_shared<VMUserItem>();
            viewer->ID = 7;
            current->addUserItem(viewer);
            for (int32_t index : {1, 2}) {
                auto mic = std::make_shared<VMMicInfoItem>();
                mic->micIndex = index;
                current->addMicInfoItem(mic);
            }
        }
        pClient->setDelegate(pScreen);
    }

    // Runs what the sinks handed to the queues and the main thread.
    void settle()
    {
        pClient->chatQueue().waitUntilAllOperationsAreFinished();
        pClient->dataProcessQueue().waitUntilAllOperationsAreFinished();
        platform::MainLoop::main().drain();
    }
};

Harness& GetHarness()
{
    // Built once and kept: the kernel's threads live as long as the process.
    static Harness* s_pHarness = new Harness();
    return *s_pHarness;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* apData, size_t aiSize)
{
    if (aiSize < 1 || aiSize > 65535) return 0;
    Harness& h = GetHarness();
    h.enterRoom();
    const uint8_t* pData = apData + 1;
    const int32_t iLen = int32_t(aiSize - 1);
    CRoomKernel& rRoom = h.oKernel.GetRoomKernel();
    switch (apData[0] % 3) {
    case 0: {
        // An inner record straight into the dispatcher, for the current room.
        std::vector<uint8_t> vecCopy(pData, pData + iLen);
        rRoom.DispatchRecord(rRoom.GetRoomId(), vecCopy.empty() ? nullptr : vecCopy.data(), uint16_t(vecCopy.size()));
        break;
    }
    case 1:
        // A frame body as the room socket hands it over: the wrapper 5326.
        rRoom.OnReceive(pData, iLen);
        break;
    default:
        // A pushed message.
        h.oMps.OnReceive(pData, iLen);
        break;
    }
    h.settle();
    return 0;
}
