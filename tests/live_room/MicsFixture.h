// A viewer in a multi-mic room (or a live-zovu one) past its login, with the
// panels' recording services too, and helpers that set the room's mics as the
// room service would and hand frames over from other threads as the media
// engine does.
#pragma once

#include "RecordingPanelServices.h"
#include "RoomScreenFixture.h"

#include "live_room/LiveRoomPanelServices.h"
#include "live_room/LiveRoomTags.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/XXZovuMediaView.h"
#include "model/VMMicInfoItem.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"

#include <filesystem>
#include <thread>

namespace live_room_test {

class MicsTest : public ViewerRoomScreen {
protected:
    void SetUp() override
    {
        ViewerRoomScreen::SetUp();
        panel = std::make_shared<RecordingPanelServices>();
        LiveRoomPanelServices::install(panel);
        VMDirectUserInfoOpener::setOpener([this](const VMDirectUserInfoOpener::Request& r) { cards.push_back(r); });
    }
    void TearDown() override
    {
        VMDirectUserInfoOpener::setOpener({});
        LiveRoomPanelServices::install(nullptr);
        ViewerRoomScreen::TearDown();
    }
    // stype 0: a multi-mic room; 1: a live-zovu room.
    void enter(int stype = 0)
    {
        openViewer(stype);
        room->OnLoginRoomSucc();
        advance(1000);
    }
    VMDirectCoverView& cover() { return *room->coverView(); }
    // The room's mics 0, 1, 2 ... with these speakers (0: a free mic), as the
    // room service leaves them before it tells the screen.
    void setMics(const std::vector<int64_t>& speakers, int32_t power = 0)
    {
        auto roomItem = me->currentRoomItem();
        roomItem->clearMicList();
        for (size_t i = 0; i < speakers.size(); ++i) {
            auto mic = std::make_shared<VMMicInfoItem>(int32_t(i), true, 6, 5, 10, 0, 0);
            roomItem->addMicInfoItem(mic);
            auto speaker = std::make_shared<VMUserItem>();
            speaker->ID = speakers[i];
            speaker->power = power;
            roomItem->settleMicSpeaker(int32_t(i), std::optional<std::shared_ptr<VMUserItem>>(speaker));
        }
    }
    std::shared_ptr<VMMicInfoItem> mic(int32_t index) { return me->currentRoomItem()->micInfoItemWithMicIndex(index); }
    // The speaker list event and, unless `settle` is false (several lists in
    // one main-loop turn), the views it builds on the main queue.
    void speakers(const std::vector<int64_t>& ids, int32_t power = 0, bool settle = true)
    {
        setMics(ids, power);
        room->OnSpeakerList();
        if (settle)
            advance(0);
    }
    static std::vector<uint8_t> frameOf(int w, int h, uint8_t r, uint8_t g, uint8_t b)
    {
        std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
        for (size_t i = 0; i < rgb.size(); i += 3) {
            rgb[i] = r;
            rgb[i + 1] = g;
            rgb[i + 2] = b;
        }
        return rgb;
    }
    // A frame from a thread of its own, then what it posted run.
    void playFromWorker(const std::vector<uint8_t>& rgb, int w, int h, int index)
    {
        std::thread engine([&] {
            room->playMicVideo(reinterpret_cast<const char*>(rgb.data()), w, h, index);
        });
        engine.join();
        advance(0);
    }
    ui::UIView* ring()
    {
        ui::UIView* bg = room->biliVideoView()->superview();
        ui::UIView* found = bg ? bg->viewWithTag(stringTag("bgImage")) : nullptr;
        return found == bg ? nullptr : found;
    }
    bool png(const std::string& name)
    {
        const auto dir = std::filesystem::temp_directory_path() / "live-mic-shots";
        std::filesystem::create_directories(dir);
        return ui::renderPng(*window, dir / (name + ".png"));
    }

    std::shared_ptr<RecordingPanelServices> panel;
    std::vector<VMDirectUserInfoOpener::Request> cards;
};

} // namespace live_room_test
