// Throughput of the karaoke mixer's two costs. The offline render plus the
// conversion is read in 4096-byte pieces, as a caller pulling 23 ms buffers
// would; its bytes per second stand beside real time for 44.1 kHz stereo
// (176,400 B/s, the counter "realtime_Bps") and beside a bare libavformat and
// libavcodec decode of the same file to s16 in the same run. The limiter
// and mix run on 2048-sample buffers; beside them a bare saturating add of
// the same buffers. Files are made by sox and ffmpeg in a temporary folder.
#include "karaoke/player/AccompanimentRender.h"
#include "karaoke/player/PcmLimiter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// 44,100 frames a second x 2 channels x 2 bytes a sample = 176,400.
constexpr double kRealTimeBps = 176400;

// The initialiser of the static runs once, so every generated file shares one folder.
const std::filesystem::path& folder()
{
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
        // mkdtemp writes the final name over the six X's in place, which is why the pattern is a
        // mutable string rather than a literal.
        std::filesystem::path made(::mkdtemp(pattern.data()));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        return made;
    }();
    return dir;
}

// Gives the path of a test file, generating it at the first request; later calls with the same
// name find it on disk. An empty string means the tool failed.
std::string file(const std::string& name)
{
    const std::string path = (folder() / name).string();
    if (std::filesystem::exists(path))
        return path;
    const std::string wav44 = (folder() / "44.wav").string();
    const std::string wav48 = (folder() / "48.wav").string();
    std::string command;
    // The two WAV names are synthesised from nothing by sox, 20 s of 16-bit stereo. Another name
    // is encoded to MP3 from its WAV, and the recursive call makes that WAV first when it isn't
    // there: "48.mp3" leads to "48.wav". Only "44.mp3" takes the 44.1 kHz source.
    if (name == "44.wav" || name == "48.wav")
        command = "sox -D -n -r " + std::string(name == "44.wav" ? "44100" : "48000") + " -c 2 -b 16 " + path +
                  " synth 20 sine 300 sine 500 synth 20 pinknoise mix vol 0.4";
    else
        command = "ffmpeg -nostdin -loglevel error -y -i " + (name == "44.mp3" ? file("44.wav") : file("48.wav")) +
                  " -c:a libmp3lame -b:a 192k " + path;
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        return {};
    return path;
}

// One iteration is one read of up to 4096 bytes, not one file. Making the file and the first Open
// happen before the timed loop.
void render(benchmark::State& state, const std::string& name, int32_t outRate)
{
    const std::string path = file(name);
    if (path.empty()) {
        state.SkipWithError("sox or ffmpeg failed");
        return;
    }
    std::vector<uint8_t> piece(4096);
    int64_t bytes = 0;
    AccompanimentRender render;
    render.Open(path, outRate, 2);
    for (auto _ : state) {
        // A negative result ends the pass, so the file is opened again with the clock stopped.
        // That iteration still counts but adds no bytes.
        if (render.Read(piece.data(), int32_t(piece.size())) < 0) {
            state.PauseTiming();
            render.Open(path, outRate, 2);
            state.ResumeTiming();
            continue;
        }
        bytes += int64_t(piece.size());
    }
    state.SetBytesProcessed(bytes);
    state.counters["realtime_Bps"] = kRealTimeBps;
}

// The whole file decoded and converted to s16 by FFmpeg alone, per iteration.
void bareDecode(benchmark::State& state, const std::string& name)
{
    const std::string path = file(name);
    int64_t bytes = 0;
    // Opening the input, setting up the decoder and freeing it all are inside the timed part here,
    // while render times only its reads.
    for (auto _ : state) {
        AVFormatContext* input = nullptr;
        if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(input, nullptr) < 0) {
            state.SkipWithError("cannot open");
            return;
        }
        const int index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        const AVCodecParameters* par = input->streams[index]->codecpar;
        AVCodecContext* decoder = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
        avcodec_parameters_to_context(decoder, par);
        // avcodec_parameters_to_context doesn't carry the time base over, and the decoder needs it
        // to interpret packet timestamps.
        decoder->pkt_timebase = input->streams[index]->time_base;
        avcodec_open2(decoder, decoder->codec, nullptr);
        SwrContext* swr = nullptr;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        std::vector<int16_t> out;
        // One packet may yield no picture of sound yet or several frames, so frames are taken
        // until the decoder reports a negative code: more input wanted, or the end.
        auto drain = [&] {
            while (avcodec_receive_frame(decoder, frame) >= 0) {
                // The converter is set up from the first decoded frame, whose format and layout
                // are then certain. Input and output rates are equal, so nothing is resampled: a
                // second of the 48 kHz stereo file comes out as 192,000 bytes.
                if (!swr) {
                    swr_alloc_set_opts2(&swr, &frame->ch_layout, AV_SAMPLE_FMT_S16, frame->sample_rate,
                                        &frame->ch_layout, AVSampleFormat(frame->format), frame->sample_rate, 0,
                                        nullptr);
                    swr_init(swr);
                }
                // nb_samples counts per channel: an MP3 frame of 1152 stereo samples needs 2304
                // values, 4608 bytes.
                out.resize(size_t(frame->nb_samples * frame->ch_layout.nb_channels));
                // Interleaved s16 has a single plane, so one destination pointer is enough.
                uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
                const int n = swr_convert(swr, &dst, frame->nb_samples,
                                          const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
                bytes += int64_t(n) * frame->ch_layout.nb_channels * 2;
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(input, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0)
                drain();
            av_packet_unref(packet);
        }
        // A null packet starts the flush; the drain after it collects the frames the decoder still
        // held.
        avcodec_send_packet(decoder, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&decoder);
        avformat_close_input(&input);
    }
    state.SetBytesProcessed(bytes);
    state.counters["realtime_Bps"] = kRealTimeBps;
}

// The fixed seed gives both mixing benchmarks identical input. Values reach 30,000 either way, so
// a sum can reach 60,000 and overflow 16 bits, which makes saturation happen.
std::vector<int16_t> signal(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-30000, 30000);
    std::vector<int16_t> samples(2048);
    for (int16_t& s : samples)
        s = int16_t(value(random));
    return samples;
}

void BM_LimiterAndMix(benchmark::State& state)
{
    const auto voiceIn = signal(1);
    const auto musicIn = signal(2);
    PcmLimiter voiceLimiter, musicLimiter;
    std::vector<int16_t> voice, music;
    for (auto _ : state) {
        // Processing and mixing overwrite the buffers, so each iteration starts from fresh copies.
        // The bare add below copies too, which keeps the copying cost on both sides.
        voice = voiceIn;
        music = musicIn;
        musicLimiter.Process(music.data(), int32_t(music.size()), 1.4);
        voiceLimiter.Process(voice.data(), int32_t(voice.size()), 0.7);
        for (size_t i = 0; i < music.size(); ++i)
            music[i] = PcmMixSample(voice[i], music[i]);
        benchmark::DoNotOptimize(music.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2048);
}

void BM_BareSaturatingAdd(benchmark::State& state)
{
    const auto voiceIn = signal(1);
    const auto musicIn = signal(2);
    std::vector<int16_t> voice, music;
    for (auto _ : state) {
        voice = voiceIn;
        music = musicIn;
        // The sum is formed in int before clamping: 30,000 + 10,000 = 40,000 becomes 32,767
        // instead of wrapping.
        for (size_t i = 0; i < music.size(); ++i)
            music[i] = int16_t(std::clamp(int(voice[i]) + int(music[i]), -32768, 32767));
        benchmark::DoNotOptimize(music.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2048);
}

// Compare the pairs by bytes per second: the time of a render iteration covers one piece, that of
// bareDecode a whole file.
BENCHMARK_CAPTURE(render, wav_44k_stereo, std::string("44.wav"), 44100);
BENCHMARK_CAPTURE(bareDecode, wav_44k_stereo, std::string("44.wav"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render, mp3_44k_stereo, std::string("44.mp3"), 44100);
BENCHMARK_CAPTURE(bareDecode, mp3_44k_stereo, std::string("44.mp3"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render, wav_48k_to_44k, std::string("48.wav"), 44100);
BENCHMARK_CAPTURE(bareDecode, wav_48k, std::string("48.wav"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render, mp3_48k_to_44k, std::string("48.mp3"), 44100);
BENCHMARK_CAPTURE(bareDecode, mp3_48k, std::string("48.mp3"))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimiterAndMix);
BENCHMARK(BM_BareSaturatingAdd);

} // namespace

BENCHMARK_MAIN();
