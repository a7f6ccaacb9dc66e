// Per chat line costs of the foundation: the simplified/traditional display
// conversion of a 100-character line (by the code tables and by the extended
// lists), and the illegal-word check of a 100-character line against a
// 5,000-word list, alone and with the front's text preparation. The word
// check should stay under 1 ms a line. Then 20,000 chat lines converted to
// traditional script by the code tables, beside Debian's opencc converting
// the same lines (s2t, one run of the program over a file of them, start-up
// included: what a one-shot conversion of the batch costs with it).
#include "RoomKernel/CCheckIllegalWord.h"
#include "foundation/VMCheckIllegalManager.h"
#include "foundation/VMStringCategory.h"
#include "platform/AppHome.h"
#include "platform/TextEncoding.h"
#include "platform/UserDefaults.h"
#include "platform/Utf16.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// A chat line of 100 characters: mostly Chinese, some Latin, digits and marks.
std::string chatLine(const char* simplified)
{
    const std::u16string pattern = platform::utf16::toUtf16(simplified);
    std::u16string line;
    while (line.size() < 100)
        line += pattern;
    line.resize(100);
    return platform::utf16::fromUtf16(line);
}

const std::string& simplifiedLine() { static const std::string line = chatLine("主播唱得真好听，国发来的礼物666！Live 这首歌叫什么名字？我们都在等你开播哈哈"); return line; }
const std::string& traditionalLine() { static const std::string line = chatLine("主播唱得真好聽，國發來的禮物666！Live 這首歌叫什麼名字？我們都在等你開播哈哈"); return line; }

void setScript(const char* script) { platform::UserDefaults::standard().set("localizedString", script); }

void BM_ScriptToTraditionalByTables(benchmark::State& state)
{
    setScript("zh-Hant");
    for (auto _ : state)
        benchmark::DoNotOptimize(VMStringCategory::currentAppLocatiString(simplifiedLine()));
    state.SetLabel("100-character line");
}
BENCHMARK(BM_ScriptToTraditionalByTables);

void BM_ScriptToSimplifiedByTables(benchmark::State& state)
{
    setScript("zh-Hans");
    for (auto _ : state)
        benchmark::DoNotOptimize(VMStringCategory::currentAppLocatiString(traditionalLine()));
    state.SetLabel("100-character line");
}
BENCHMARK(BM_ScriptToSimplifiedByTables);

void BM_ScriptToTraditionalByLists(benchmark::State& state)
{
    setScript("zh-Hant");
    for (auto _ : state)
        benchmark::DoNotOptimize(VMStringCategory::currentAppLocatiStringEXT(simplifiedLine()));
    state.SetLabel("100-character line");
}
BENCHMARK(BM_ScriptToTraditionalByLists);

// 5,000 distinct words of two to four common characters (GB2312 level 1).
std::vector<std::string> makeWords()
{
    std::mt19937 random(20160307);
    std::uniform_int_distribution<int> lead(0xB0, 0xD7), trail(0xA1, 0xFE), length(2, 4);
    std::vector<std::string> words;
    while (words.size() < 5000) {
        std::string word;
        for (int i = length(random); i > 0; --i) {
            word += static_cast<char>(lead(random));
            word += static_cast<char>(trail(random));
        }
        words.push_back(word);
    }
    return words;
}

CCheckIllegalWord& fiveThousandWordFilter()
{
    static CCheckIllegalWord filter;
    static const bool filled = [] {
        static const std::vector<std::string> words = makeWords();
        std::vector<const char*> pointers;
        for (const auto& w : words)
            pointers.push_back(w.c_str());
        return filter.AddWords(pointers.data(), static_cast<int32_t>(pointers.size())) == 0;
    }();
    (void)filled;
    return filter;
}

void BM_IllegalWordCheckPerLine(benchmark::State& state)
{
    auto& filter = fiveThousandWordFilter();
    const std::string line = platform::encoding::fromUtf8(simplifiedLine(), "GB18030");
    for (auto _ : state)
        benchmark::DoNotOptimize(filter.CheckMemWords(line.c_str()));
    state.SetLabel("100 characters, 5,000 words");
}
BENCHMARK(BM_IllegalWordCheckPerLine)->Unit(benchmark::kMicrosecond);

void BM_IllegalWordCheckWithPreparation(benchmark::State& state)
{
    auto& filter = fiveThousandWordFilter();
    const auto& front = VMCheckIllegalManager::checkIllegalManager();
    for (auto _ : state) {
        std::string compact;
        for (const char c : simplifiedLine())
            if (c != ' ')
                compact += c;
        const auto gb = front.exchangeC(compact);
        benchmark::DoNotOptimize(filter.CheckMemWords(gb->c_str()));
        benchmark::DoNotOptimize(front.checkIllegalWordWithString(simplifiedLine()));
    }
    state.SetLabel("conversion, 5,000 words, front's own lists");
}
BENCHMARK(BM_IllegalWordCheckWithPreparation)->Unit(benchmark::kMicrosecond);

// 20,000 lines of 10 to 40 characters: GB2312 level-1 characters (the common
// simplified ones), some Latin letters, digits and punctuation.
const std::vector<std::string>& twentyThousandLines()
{
    static const std::vector<std::string> lines = [] {
        std::mt19937 random(20161119);
        std::uniform_int_distribution<int> lead(0xB0, 0xD7), trail(0xA1, 0xFE), length(10, 40), kind(0, 9);
        const std::string latin = "abcdefghijklmnopqrstuvwxyz0123456789 !?,.";
        std::uniform_int_distribution<size_t> latinAt(0, latin.size() - 1);
        std::vector<std::string> out;
        out.reserve(20000);
        for (int i = 0; i < 20000; ++i) {
            std::string gb;
            for (int n = length(random); n > 0; --n) {
                if (kind(random) < 8) {
                    int l = lead(random), t = trail(random);
                    if (l == 0xD7 && t > 0xF9)
                        t = 0xF9;  // the last row of level 1 ends at 0xD7F9
                    gb += static_cast<char>(l);
                    gb += static_cast<char>(t);
                } else {
                    gb += latin[latinAt(random)];
                }
            }
            out.push_back(platform::encoding::toUtf8(gb, "GB18030"));
        }
        return out;
    }();
    return lines;
}

void BM_TwentyThousandLinesToTraditional(benchmark::State& state)
{
    setScript("zh-Hant");
    const auto& lines = twentyThousandLines();
    for (auto _ : state) {
        for (const auto& line : lines)
            benchmark::DoNotOptimize(VMStringCategory::currentAppLocatiString(line));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(lines.size()));
}
BENCHMARK(BM_TwentyThousandLinesToTraditional)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceOpenccTwentyThousandLines(benchmark::State& state)
{
    const auto& lines = twentyThousandLines();
    const auto folder = std::filesystem::temp_directory_path() / ("velmora-bench-opencc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        std::ofstream input(folder / "in.txt");
        for (const auto& line : lines)
            input << line << '\n';
    }
    const std::string command = "opencc -c s2t.json -i '" + (folder / "in.txt").string() + "' -o '"
        + (folder / "out.txt").string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("opencc did not run (Debian package opencc)");
            break;
        }
    }
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations() * int64_t(lines.size()));
}
BENCHMARK(BM_ReferenceOpenccTwentyThousandLines)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Settings written by the benchmark go to a throw-away home.
    std::string home = "/tmp/velmora-bench-XXXXXX";
    platform::AppHome::setHome(::mkdtemp(home.data()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
