/*
 * Prepares the process once for all media tests and turns the output of ffprobe and ffmpeg into
 * values a test can compare. A global environment, registered during static initialisation, sets
 * up a temporary home, the synthetic source and the main loop before the first test runs. The
 * readers each start a tool and parse what it prints, while waitFor drives the main loop that was
 * bound to the test thread.
 */
#include "MediaTestSupport.h"

#include "peers/MediaTools.h"
#include "platform/AppHome.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace media_test {
namespace {

class HomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so it needs a writable string and not a
        // temporary or a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-media-XXXXXX").string();
        m_home = ::mkdtemp(pattern.data());
        platform::AppHome::setHome(m_home);
        // The test machine has no camera or microphone; say so, never rely on "auto".
        platform::UserDefaults::standard().set("MediaCaptureSource", "synthetic");
        platform::MainLoop::main().bindToCurrentThread();
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }

private:
    std::filesystem::path m_home;
};

// GoogleTest takes ownership of the environment and deletes it, so nothing here may.
[[maybe_unused]] const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

} // namespace

nlohmann::json probeStreams(const std::string& path)
{
    auto result = peers::ffprobeJson(path, {"-show_streams"});
    if (result.exitCode != 0)
        return nullptr;
    // With exceptions off, malformed output gives a discarded value, for which is_object() is
    // false.
    return nlohmann::json::parse(result.output, nullptr, false);
}

std::vector<int> videoKeyFlags(const std::string& path)
{
    auto result = peers::ffprobeJson(path, {"-select_streams", "v", "-show_entries", "frame=key_frame", "-show_frames"});
    std::vector<int> flags;
    auto json = nlohmann::json::parse(result.output, nullptr, false);
    if (!json.is_object() || !json.contains("frames"))
        return flags;
    // A frame without the field is kept as -1, which equals neither 0 nor 1, so positions in the
    // list still match frame numbers.
    for (const auto& frame : json["frames"])
        flags.push_back(frame.value("key_frame", -1));
    return flags;
}

std::vector<int16_t> decodedAudio(const std::string& path)
{
    auto result = peers::runTool({"ffmpeg", "-v", "error", "-i", path, "-vn", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    // Two bytes make one sample, and channels are interleaved: one second of 44100 Hz stereo gives
    // 88200 entries.
    std::vector<int16_t> samples(result.output.size() / 2);
    std::memcpy(samples.data(), result.output.data(), samples.size() * 2);
    return samples;
}

bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    return platform::MainLoop::main().runUntil(pred, timeout);
}

} // namespace media_test
