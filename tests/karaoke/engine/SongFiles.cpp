/*
 * Runs csvmidi and sox through the shell and collects their standard output with one shared pipe
 * reader, so a failed command reaches the caller as an empty vector. CSV text travels through a
 * temporary file, while the patcher edits a finished image in place.
 */
#include "SongFiles.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace songfiles {

namespace {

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
    // A non-zero exit status discards even partial output, so a truncated result can't pass for a
    // whole one.
    if (pclose(pipe) != 0)
        out.clear();
    return out;
}

} // namespace

std::vector<uint8_t> fromCsv(const std::string& csv)
{
    char path[] = "/tmp/velmora-song-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    const bool written = write(fd, csv.data(), csv.size()) == ssize_t(csv.size());
    close(fd);
    std::string midi = written ? readOutput(std::string("csvmidi -z ") + path + " 2>/dev/null") : std::string();
    // The file can go only now: readOutput has waited in pclose for csvmidi, which opens it by
    // name.
    unlink(path);
    if (midi.empty())
        return {};
    std::vector<uint8_t> image{0, 0, 0};
    image.insert(image.end(), midi.begin(), midi.end());
    return image;
}

std::vector<uint8_t> fromFixture(const std::string& name)
{
    std::ifstream in(std::string(VELMORA_FIXTURES_DIR) + "/karaoke/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return fromCsv(text.str());
}

std::vector<int16_t> sox(const std::string& effects)
{
    const std::string raw =
        readOutput("sox -q -D -n -r 44100 -b 16 -e signed-integer -c 1 -t raw - " + effects + " 2>/dev/null");
    // Two bytes make one sample, in host byte order; an odd last byte is dropped, so 5 bytes give
    // 2 samples.
    std::vector<int16_t> samples(raw.size() / 2);
    std::copy_n(raw.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
    return samples;
}

bool patch(std::vector<uint8_t>& image, const std::vector<uint8_t>& from, const std::vector<uint8_t>& to,
           size_t start)
{
    // `start` must not exceed the image size.
    auto at = std::search(image.begin() + std::ptrdiff_t(start), image.end(), from.begin(), from.end());
    if (at == image.end())
        return false;
    std::copy(to.begin(), to.end(), at);
    return true;
}

} // namespace songfiles
