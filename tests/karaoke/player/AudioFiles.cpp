/*
 * Runs sox, ffmpeg and ffprobe through the shell to make test audio and to read it back as
 * reference data. The named functions hand their recipe to make(), which runs it once per file
 * name and remembers the path; the compressed kinds first ask for their WAV and put its path into
 * the command. The files live in one temporary folder, made on first use and removed when the
 * program exits. A failed command shows as an empty string, an empty vector or -1, so callers have
 * to check.
 */
#include "AudioFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <unistd.h>

namespace audio_files {

namespace {

// Collects the command's standard output as raw bytes, which may include zero bytes. A pipe that
// can't be opened gives an empty string.
std::string readOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[65536];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // A non-zero exit drops what was already read, so a decode that broke off midway isn't taken
    // for a short but complete one.
    if (pclose(pipe) != 0)
        out.clear();
    return out;
}

struct Folder {
    std::filesystem::path path;
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-audio-XXXXXX").string();
        // mkdtemp replaces the X's in place, hence the writable buffer of a named string.
        path = ::mkdtemp(pattern.data());
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

Folder& folder()
{
    // Built at the first call; its destructor removes the folder with its files at program exit.
    static Folder f;
    return f;
}

std::string replaceOut(std::string command, const std::string& out)
{
    // The search goes on behind the inserted path, so a path that itself contains "OUT" isn't
    // expanded again without end.
    for (size_t at = command.find("OUT"); at != std::string::npos; at = command.find("OUT", at + out.size()))
        command.replace(at, 3, out);
    return command;
}

constexpr const char* kFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

} // namespace

std::string make(const std::string& name, const std::string& command)
{
    // The lock is held while the command runs, so a second caller waits for the file instead of
    // making it again. It isn't recursive: a recipe that needs another file gets that path before
    // it enters make().
    static std::mutex lock;
    static std::map<std::string, std::string> made;
    std::lock_guard guard(lock);
    if (auto it = made.find(name); it != made.end())
        return it->second;
    const std::string path = (folder().path / name).string();
    const int rc = std::system((replaceOut(command, path) + " >/dev/null 2>&1").c_str());
    // A failure is remembered as "" too, so the command isn't run again for that name.
    return made[name] = (rc == 0 && std::filesystem::exists(path)) ? path : std::string();
}

std::string stereoWav()
{
    return make("stereo.wav", "sox -D -n -r 44100 -c 2 -b 16 OUT synth 4 sine 300 sine 500 synth 4 pinknoise mix "
                              "vol 0.4");
}

std::string stereoMp3()
{
    const std::string wav = stereoWav();
    return make("stereo.mp3", std::string(kFfmpeg) + "-i " + wav + " -c:a libmp3lame -b:a 128k OUT");
}

std::string stereoM4a()
{
    const std::string wav = stereoWav();
    return make("stereo.m4a", std::string(kFfmpeg) + "-i " + wav + " -c:a aac -b:a 128k OUT");
}

std::string songWav()
{
    return make("song.wav", "sox -D -n -r 44100 -c 2 -b 16 OUT synth 20 sine 220 sine 330 synth 20 brownnoise mix "
                            "vol 0.4");
}

std::string songMp3()
{
    return make("song.mp3", std::string(kFfmpeg) + "-i " + songWav() + " -c:a libmp3lame -b:a 128k OUT");
}

std::string songM4a()
{
    return make("song.m4a", std::string(kFfmpeg) + "-i " + songWav() + " -c:a aac -b:a 128k OUT");
}

std::string noise48k()
{
    return make("noise48k.wav", "sox -D -R -n -r 48000 -c 1 -b 16 OUT synth 180 whitenoise vol 0.5");
}

namespace {

std::string tonesWav()
{
    return make("tones.wav", "sox -D -n -r 44100 -c 2 -b 16 OUT synth 20 sine 220-880 sine 330-1200 vol 0.4");
}

} // namespace

std::string tonesMp3()
{
    return make("tones.mp3", std::string(kFfmpeg) + "-i " + tonesWav() + " -c:a libmp3lame -b:a 128k OUT");
}

std::string tonesM4a()
{
    return make("tones.m4a", std::string(kFfmpeg) + "-i " + tonesWav() + " -c:a aac -b:a 128k OUT");
}

std::string shortWav()
{
    return make("short.wav", "sox -D -n -r 44100 -c 2 -b 16 OUT synth 1 sine 440 vol 0.5");
}

std::string longWav()
{
    // The 0.9 s beyond 200 tells a duration cut to whole seconds from a rounded one.
    return make("long.wav", "sox -D -n -r 8000 -c 1 -b 16 OUT synth 200.9 sine 100-3000 vol 0.5");
}

std::string longMp3()
{
    return make("long.mp3", std::string(kFfmpeg) +
                                "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=200.9 -ac 1 -c:a "
                                "libmp3lame -b:a 32k OUT");
}

std::string longM4a()
{
    return make("long.m4a", std::string(kFfmpeg) +
                                "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=200.9 -ac 1 -c:a aac "
                                "-b:a 32k OUT");
}

std::vector<int16_t> ffmpegDecode(const std::string& path, const std::string& before, const std::string& after)
{
    // `before` stands ahead of -i and so applies to the input (a seek with -ss), `after` to the
    // output (a length with -t).
    const std::string raw =
        readOutput(std::string(kFfmpeg) + before + " -i " + path + " " + after + " -f s16le -");
    // Two bytes a sample; an odd last byte is left out.
    std::vector<int16_t> samples(raw.size() / 2);
    std::copy_n(raw.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
    return samples;
}

double ffprobeDuration(const std::string& path)
{
    const std::string text =
        readOutput("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + path);
    return text.empty() ? -1 : std::atof(text.c_str());
}

int64_t fileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : int64_t(size);
}

} // namespace audio_files
