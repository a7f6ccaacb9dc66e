// Mic video from several engine threads at once while the main thread
// swaps the pictures, resizes them, rebuilds mic 2's circle and finally
// leaves the room: the ThreadSanitizer run of this label checks that views
// and frames are shared only under their locks.
#include "MicsFixture.h"

#include <atomic>
#include <thread>

using live_room_test::MicsTest;

namespace {

class MicVideoThreads : public MicsTest {};

TEST_F(MicVideoThreads, FourEngineThreadsFeedTwoMicsWhileMainSwapsResizesAndLeaves)
{
    enter();
    speakers({0, 7001, 8123});
    ui::UIView* bg = room->biliVideoView()->superview();
    auto holder = ui::make<ui::UIView>(ui::mainScreenBounds());
    bg->insertSubview(holder, 1);
    // A small main picture keeps each draw cheap under the sanitizers.
    auto one = ui::make<XXZovuMediaView>(ui::Rect(0, 0, 120, 213), false);
    holder->addSubview(one);
    one->setTag(XXZovuMediaView::kMicTagBase + 1);
    room->addMediaView(one);

    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    std::vector<std::thread> engines;
    for (int t = 0; t < 4; ++t)
        engines.emplace_back([&, t] {
            // Two sizes a mic, so the views are refitted now and then.
            const auto small = frameOf(24, 40, uint8_t(60 * t), 90, 200);
            const auto large = frameOf(36, 64, 200, uint8_t(60 * t), 40);
            for (int i = 0; !stop.load(); ++i) {
                const auto& frame = (i / 7) % 2 ? small : large;
                const int w = (i / 7) % 2 ? 24 : 36, h = (i / 7) % 2 ? 40 : 64;
                room->playMicVideo(reinterpret_cast<const char*>(frame.data()), w, h, 1 + (t + i) % 2);
                ++delivered;
                // Paced like a camera, so the main loop is not flooded with redraws.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });

    for (int round = 0; round < 4; ++round) {
        room->doChangeMainMic();
        advance(600);
        one->setFrame(round % 2 ? ui::Rect(0, 0, 120, 213) : ui::Rect(0, 0, 90, 160));
        if (const auto two = room->mediaViewWithIndex(2))
            two->setFrame(ui::Rect(0, 0, 100, 100 + round));
        if (round == 2)
            speakers({0, 7001, 8123}); // mic 2's circle rebuilt under the frames
        ui::renderImage(*window);
    }
    speakers({0, 7001, 0});
    room->dismiss();
    advance(1000);
    stop = true;
    for (auto& engine : engines)
        engine.join();
    advance(0);
    EXPECT_GT(delivered.load(), 0);
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(room->mediaViewWithIndex(2), nullptr);
}

} // namespace
