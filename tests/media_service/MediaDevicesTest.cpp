// Which camera and microphone the setting "MediaCaptureSource" gives: real
// devices whenever they are present in "auto", never a silent fallback.
#include "platform/media/DeviceAudioSource.h"
#include "platform/media/DeviceInput.h"
#include "platform/media/DeviceVideoSource.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/SyntheticAudioSource.h"
#include "platform/media/SyntheticVideoSource.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

TEST(MediaDevices, TheSettingChoosesTheCamera)
{
    const auto present = std::filesystem::temp_directory_path() / ("velmora-fake-camera-" + std::to_string(::getpid()));
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // first camera is made. It is an ordinary one-byte file: for "auto" it is enough that the path
    // exists.
    std::ofstream(present).put('x');
    const std::string absent = "/nonexistent/video9";
    struct Row {
        const char* source;
        std::string device;
        bool synthetic;
        const char* why;
    };
    const Row rows[] = {
        {"synthetic", present.string(), true, "asked for: even with a device there"},
        {"auto", absent, true, "no device on this machine"},
        {"auto", present.string(), false, "a device exists: it is used, never the pattern"},
        {"device", absent, false, "devices only: the missing one fails to start"},
    };
    for (const Row& row : rows) {
        platform::MediaDevices::Settings settings;
        settings.source = row.source;
        settings.cameraDevice = row.device;
        auto camera = platform::MediaDevices::makeCamera(settings, 720, 1280, 16);
        // The concrete type shows which source was chosen without starting it, which matters
        // because neither path here is a working camera.
        const bool synthetic = dynamic_cast<platform::SyntheticVideoSource*>(camera.get()) != nullptr;
        EXPECT_EQ(synthetic, row.synthetic) << row.why;
    }
    // The device that is no camera cannot start, and says why.
    platform::MediaDevices::Settings settings;
    settings.source = "device";
    settings.cameraDevice = absent;
    auto camera = platform::MediaDevices::makeCamera(settings, 720, 1280, 16);
    // With "device", makeCamera still returns an object for a missing path. The failure appears
    // only in start(), and lastError() must name the path.
    EXPECT_FALSE(camera->start([](platform::VideoFrame&) {}));
    EXPECT_NE(camera->lastError().find(absent), std::string::npos);
    std::filesystem::remove(present);
}

TEST(MediaDevices, ADeviceInputFindsTheDeviceFormatsOnFirstUse)
{
    // libavdevice is loaded by the first device input, not at start-up; its
    // lavfi test source stands in for a camera and must deliver a picture.
    platform::DeviceInput input("lavfi", "testsrc=size=32x32:rate=25", "camera");
    std::mutex lock;
    std::condition_variable changed;
    bool gotPacket = false;
    // Reads a single packet and reports it under the lock, since the test waits on the same flag.
    // The stopping flag is looked at first, so no read begins once a stop was asked for.
    ASSERT_TRUE(input.start({}, [&](AVFormatContext* context, const std::atomic<bool>& stopping) {
        AVPacket* packet = av_packet_alloc();
        // The size has to be checked here, because the packet is freed on the next line.
        const bool read = !stopping && av_read_frame(context, packet) >= 0 && packet->size > 0;
        av_packet_free(&packet);
        std::lock_guard guard(lock);
        gotPacket = read;
        changed.notify_all();
    })) << input.lastError();
    std::unique_lock guard(lock);
    // The predicate is tested before sleeping, so a packet that came before the wait began is not
    // missed.
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return gotPacket; }));
    // The callback takes this same lock; holding it through stop() could block both sides if
    // stop() waits for a running callback.
    guard.unlock();
    input.stop();
}

TEST(MediaDevices, TheSyntheticToneHasItsBursts)
{
    platform::SyntheticAudioSource tone(44100, 2);
    platform::AudioBuffer quiet, loud;
    tone.render(quiet, 0, 4410);             // 0-100 ms: the tone alone
    // Position and length are counted in frames: 44100 * 55 / 100 = 24255 is 550 ms in, and 441
    // frames last 10 ms.
    tone.render(loud, 44100 * 55 / 100, 441);  // 550 ms: inside the first burst
    // Widening to int before abs matters for -32768, whose positive value does not fit in 16 bits.
    auto peak = [](const platform::AudioBuffer& b) {
        int value = 0;
        for (int16_t s : b.samples)
            value = std::max(value, std::abs(int(s)));
        return value;
    };
    EXPECT_EQ(quiet.channels, 2);
    EXPECT_LE(peak(quiet), platform::SyntheticAudioSource::kToneAmplitude);
    // Samples need not fall exactly on the crest of the wave, so the peak may lie up to 10 below
    // the amplitude. The upper bound above shows that no burst is mixed in.
    EXPECT_GE(peak(quiet), platform::SyntheticAudioSource::kToneAmplitude - 10);
    EXPECT_GE(peak(loud), 11000);
}

} // namespace
