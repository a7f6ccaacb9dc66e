// Shared by the media tests: a private app home with the synthetic camera and
// microphone chosen, and readers of what ffprobe and ffmpeg say about a
// recording.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace media_test {

// The recording's streams (ffprobe -show_streams), null when ffprobe fails.
nlohmann::json probeStreams(const std::string& path);
// key_frame of every video frame, in order.
std::vector<int> videoKeyFlags(const std::string& path);
// The recording's audio decoded by ffmpeg to interleaved s16.
std::vector<int16_t> decodedAudio(const std::string& path);
// Runs the main loop until pred holds or the real-clock timeout passes.
bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

} // namespace media_test
