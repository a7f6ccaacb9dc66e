// Lyrics of the karaoke player:
// - DES::DecryptFile on a 64 KiB lyric file, in bytes per second, beside
//   OpenSSL's DES ECB deciphering the same bytes (the cipher's floor);
// - the lyric text of the largest song (2999 words in 300 sentences) written
//   by getMdmData from the song file and read into lines by parseLrc;
// - a full redraw of the lyric view (two lines of 20 words, one half sung)
//   into a cairo surface, beside the 100 ms the player leaves between two
//   redraws (printed as the counter tick_ms).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "karaoke/LrcView.h"
#include "karaoke/engine/SongFiles.h"
#include "karaoke/lyrics/DES.h"
#include "karaoke/lyrics/SongDownloadManager.h"
#include "karaoke/lyrics/SongFileParser.h"
#include "platform/MainLoop.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <openssl/des.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kFileBytes = 64 * 1024;
const uint8_t kKey[8] = {'V', 'm', 'L', 'y', 'r', 'i', 'c', '!'};

std::vector<uint8_t> randomImage()
{
    std::mt19937 rng(1);
    std::vector<uint8_t> image(4 + kFileBytes);
    for (auto& b : image)
        b = uint8_t(rng());
    image[0] = uint8_t(kFileBytes), image[1] = uint8_t(kFileBytes >> 8), image[2] = uint8_t(kFileBytes >> 16),
    image[3] = 0;
    return image;
}

void DecryptFile(benchmark::State& state)
{
    const auto image = randomImage();
    const DES des;
    int32_t length = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(des.DecryptFile(image.data(), image.size(), kKey, &length));
    state.SetBytesProcessed(int64_t(state.iterations() * kFileBytes));
}
BENCHMARK(DecryptFile);

void OpenSslDesEcb(benchmark::State& state)
{
    auto image = randomImage();
    DES_cblock key;
    std::memcpy(key, kKey, 8);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key, &schedule);
    std::vector<uint8_t> plain(kFileBytes + 1);
    for (auto _ : state) {
        for (size_t offset = 0; offset < kFileBytes; offset += 8)
            DES_ecb_encrypt(reinterpret_cast<DES_cblock*>(image.data() + 4 + offset),
                            reinterpret_cast<DES_cblock*>(plain.data() + offset), &schedule, DES_DECRYPT);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kFileBytes));
}
BENCHMARK(OpenSslDesEcb);

// The largest song the reader takes in words: 300 sentences of 10 words (the
// last of 9), one 200 ms note each, as csvmidi writes it.
std::vector<uint8_t> largestSong()
{
    std::string csv = "0, 0, Header, 1, 1, 1000\n1, 0, Start_track\n1, 0, Tempo, 1000000\n";
    int words = 0;
    for (int s = 0; s < 300; ++s) {
        for (int w = 0; w < 10 && words < 2999; ++w, ++words) {
            const std::string at = std::to_string(1000 + s * 3000 + w * 250);
            const std::string off = std::to_string(1000 + s * 3000 + w * 250 + 200);
            csv += "1, " + at + ", Lyric_t, \"" + (w == 0 ? "<sentence>" : "") + (w % 2 ? "ci" : "word") + "\"\n";
            csv += "1, " + at + ", Note_on_c, 0, " + std::to_string(60 + w) + ", 100\n";
            csv += "1, " + off + ", Note_off_c, 0, " + std::to_string(60 + w) + ", 0\n";
        }
    }
    csv += "1, 902000, End_track\n0, 0, End_of_file\n";
    return songfiles::fromCsv(csv);
}

void MdmDataAndParseLrcLargestSong(benchmark::State& state)
{
    const auto song = largestSong();
    if (song.empty()) {
        state.SkipWithError("csvmidi made no song");
        return;
    }
    auto& parser = SongFileParser::getInstance();
    size_t lines = 0;
    for (auto _ : state)
        lines = parser.parseLrc(SongDownloadManager::getMdmDataFromImage(song)).size();
    state.counters["lines"] = double(lines);
}
BENCHMARK(MdmDataAndParseLrcLargestSong)->Unit(benchmark::kMillisecond);

void LrcViewFullRedraw(benchmark::State& state)
{
    platform::MainLoop::main().bindToCurrentThread();
    std::string text = "[start:0]";
    for (int line = 0; line < 2; ++line) {
        text += "\n[" + std::to_string(1000 + line * 4000) + ",4000]";
        for (int w = 0; w < 20; ++w)
            text += "<" + std::to_string(w * 200) + ",200,0>" + (w % 2 ? "歌" : "la");
    }
    auto view = ui::make<LrcView>(ui::Rect(0, 0, 375, 110));
    view->setSoundLrcString(text);
    view->dataInit();
    view->setCurrentTime(3000);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 375, 110);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        view->drawRect(cr, view->bounds());
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.counters["tick_ms"] = 100;
}
BENCHMARK(LrcViewFullRedraw)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
