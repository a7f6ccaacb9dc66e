// Audio files for the player's tests, made at test time by sox and ffmpeg in
// a folder of the test program's own, and ffmpeg's and ffprobe's readings of
// them: the references the player's sound is compared with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audio_files {

// The file `name` made once per program by the shell command (in which
// "OUT" stands for its path); "" when the command failed.
std::string make(const std::string& name, const std::string& command);

// The kinds the tests share.
std::string stereoWav();   // 44.1 kHz stereo 16-bit, 4 s, two tones and noise
std::string stereoMp3();   // the same through libmp3lame
std::string stereoM4a();   // the same through FFmpeg's AAC-LC
std::string songWav();     // 44.1 kHz stereo, 20 s: longer than the player's three buffers
std::string songMp3();     // the same through libmp3lame
std::string songM4a();     // the same through FFmpeg's AAC-LC
std::string noise48k();    // 48 kHz mono white noise, 180 s: every sample tells where it is
std::string tonesMp3();    // 44.1 kHz stereo, 20 s of two sweeping tones through libmp3lame
std::string tonesM4a();    // the same through FFmpeg's AAC-LC (no noise: its decode does not hang on history)
std::string shortWav();    // 44.1 kHz stereo, 1 s
std::string longWav();     // 8 kHz mono sweep, 200.9 s
std::string longMp3();     // 200.9 s
std::string longM4a();     // 200.9 s

// ffmpeg's own decode to interleaved s16 (extra arguments before -i).
std::vector<int16_t> ffmpegDecode(const std::string& path, const std::string& before = "",
                                  const std::string& after = "");
// ffprobe's format duration in seconds (-1 when it fails).
double ffprobeDuration(const std::string& path);
int64_t fileSize(const std::string& path);

} // namespace audio_files
