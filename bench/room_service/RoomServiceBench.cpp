// What the room service costs per thing the room server says, each figure
// beside a reference measured in the same run:
// - a received chat line (GB18030 decode, illegal-word check, message item,
//   filed in the room) against iconv decoding the same bytes alone;
// - a loudspeaker HTML line (parse, runs, item) against one libxml2 parse and
//   free of the same fragment;
// - main-loop posts per second while 20,000 chat lines arrive from a kernel
//   thread, against the same number of empty posts from one thread;
// - the kernel-thread time of a live user list of 1,000, 5,000 and 20,000
//   users arriving (the room's lists are searched linearly per user) against
//   the same users put in a hash index. The kernel sends its heartbeat from
//   that thread, so the list holds the heartbeat for that long.
#include "RoomKernel/interface/ISdkProcess.h"
#include "RoomKernel/kernel/CKernel.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMLoudSpeakMessageItem.h"
#include "model/VMRoomItem.h"
#include "model/VMRoomWebClientDelegate.h"
#include "platform/AppHome.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "room_service/CBaseProcess.h"
#include "room_service/RoomHtml.h"
#include "room_service/SinkText.h"
#include "room_service/VMRoomChatMessageOperation.h"
#include "room_service/VMRoomWebClientManager.h"

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <libxml/HTMLparser.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// "大家好，今天的歌真好听！" followed by a tail, in GB18030 as the server sends it.
const std::string kChatLine = "\xB4\xF3\xBC\xD2\xBA\xC3\xA3\xAC\xBD\xF1\xCC\xEC\xB5\xC4\xB8\xE8\xD5\xE6\xBA\xC3"
                              "\xCC\xFD\xA3\xA1 see you at nine tonight";

const std::string kLoudSpeaker =
    R"(<div type="1:12:0"><a style="color:#000;">[喇叭]</a><a style="color:#ff6600;">&nbsp;星光&nbsp;</a>)"
    R"(在<a style="color:#ff6600;">好声音(80001)</a>说：恭喜<a style="color:#3399ff;">小明</a>获得幸运大奖！</div>)";

// The logged-in state the client benchmarks share: a temporary home, the main loop bound to this
// thread, and a current user with a room.
class Room {
public:
    Room()
    {
        // mkdtemp writes the chosen name over the X characters in place, so it needs a writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-room-XXXXXX").string();
        m_home = ::mkdtemp(pattern.data());
        platform::AppHome::setHome(m_home);
        // The loop belongs to the thread that first calls room(), so that call must come from the
        // thread that later drains or runs the loop.
        platform::MainLoop::main().bindToCurrentThread();
        user = std::make_shared<VMCurrentUserItem>();
        user->ID = 1001;
        user->setName("bench");
        VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
        freshRoom();
        client = VMRoomWebClientManager::defaultWebClient();
    }
    // Runs at process exit, since the one instance is a function static. The room is let go before
    // the user, and the home is deleted last.
    ~Room()
    {
        user->setCurrentRoomItem(nullptr);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor, which would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }
    // Replaces the current room with one made from a default item, so that what earlier iterations
    // filed does not weigh on the next measurement.
    void freshRoom() { user->setUpCurrentRoomItemWithRoomItem(VMRoomItem{}); }

    std::shared_ptr<VMCurrentUserItem> user;
    std::shared_ptr<VMRoomWebClientManager> client;

private:
    std::filesystem::path m_home;
};

// Built on first use, so a filtered run that selects only references never sets up the home or the
// user.
Room& room()
{
    static Room r;
    return r;
}

// --- Received chat line -----------------------------------------------------------------

void BM_ReceivedChatLine(benchmark::State& state)
{
    auto& r = room();
    size_t n = 0;
    for (auto _ : state) {
        // The operation is built and run directly on this thread, so the figure holds the work on
        // the line and no wait in a queue.
        VMRoomChatMessageOperation operation(0, 7, 0, sinktext::server(""), sinktext::server(""),
            sinktext::display(kChatLine.c_str()));
        operation.main(*r.client);
        // Tasks the lines post to the main loop would otherwise pile up for the whole run.
        // Draining once per 512 lines, off the clock, bounds the queue and spreads the cost of
        // pausing the timer thinly.
        if (++n % 512 == 0) {
            state.PauseTiming();
            platform::MainLoop::main().drain();
            state.ResumeTiming();
        }
    }
    // Clears the remainder of up to 511 lines, so the next benchmark does not inherit it.
    platform::MainLoop::main().drain();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceivedChatLine)->Unit(benchmark::kMicrosecond);

void BM_ReceivedChatLine_reference_iconv(benchmark::State& state)
{
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    // Four times the input is ample: a two-byte GB18030 character becomes at most three bytes of
    // UTF-8, and an ASCII byte stays one.
    std::string out(kChatLine.size() * 4, '\0');
    for (auto _ : state) {
        // iconv moves both pointers and counts both sizes down, so all four are set again for each
        // pass; left alone, the second pass would find no input. The descriptor is opened once
        // outside the loop, which leaves only the conversion in the figure.
        char* in = const_cast<char*>(kChatLine.data());
        size_t inLeft = kChatLine.size();
        char* to = out.data();
        size_t outLeft = out.size();
        iconv(cd, &in, &inLeft, &to, &outLeft);
        benchmark::DoNotOptimize(to);
    }
    iconv_close(cd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceivedChatLine_reference_iconv)->Unit(benchmark::kMicrosecond);

// --- Loudspeaker line -------------------------------------------------------------------

void BM_LoudSpeakerLine(benchmark::State& state)
{
    auto& r = room();
    for (auto _ : state) {
        auto parsed = roomhtml::parseLoudSpeaker(kLoudSpeaker);
        auto item = std::make_shared<VMLoudSpeakMessageItem>();
        item->setFromId(0, std::string(), 0, 0, 0, 0, 0, 11, std::string(), parsed->text);
        item->theStyeList = parsed->runs;
        // The shared user outlives this benchmark and takes an item per iteration, so filing into
        // its list is part of the measured cost.
        r.user->addLoudSpeakItemList(item);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoudSpeakerLine)->Unit(benchmark::kMicrosecond);

void BM_LoudSpeakerLine_reference_one_libxml2_parse(benchmark::State& state)
{
    for (auto _ : state) {
        // The input is a fragment, not a full page, hence the recovering parse. The two silencing
        // flags keep libxml2 from printing messages inside the timed loop.
        htmlDocPtr doc = htmlReadMemory(kLoudSpeaker.data(), static_cast<int>(kLoudSpeaker.size()), nullptr, "UTF-8",
            HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoudSpeakerLine_reference_one_libxml2_parse)->Unit(benchmark::kMicrosecond);

// --- Main loop under a chat flood ----------------------------------------------------------

class CountingScreen : public VMRoomWebClientDelegate {
public:
    // Relaxed order is enough because the count is the only thing read across threads; no other
    // data is published through it.
    void OnPublicChatNotify(Message) override { lines.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int64_t> lines{0};
};

constexpr int kFloodLines = 20000;
// Each received public line reaches the screen in two posts (the relay's own hop).
constexpr int kPostsPerLine = 2;

// A second thread plays the kernel and hands in the lines while this thread runs the main loop,
// until the screen has counted them all. The time therefore covers producing, hopping and
// delivering together.
void BM_MainLoopUnderChatFlood(benchmark::State& state)
{
    auto& r = room();
    auto screen = std::make_shared<CountingScreen>();
    r.client->setDelegate(screen);
    auto& loop = platform::MainLoop::main();
    for (auto _ : state) {
        // Reset before the thread starts, so no line of this round can be counted and then wiped.
        screen->lines = 0;
        std::thread kernel([&] {
            for (int i = 0; i < kFloodLines; ++i)
                r.client->OnChatMessage(0, 7, 0, "", "", "flood line");
        });
        const bool all = loop.runUntil([&] { return screen->lines.load() == kFloodLines; }, 60s);
        // Joined before the result is looked at, since destroying a thread that is still joinable
        // ends the process.
        kernel.join();
        if (!all)
            state.SkipWithError("the flood did not arrive within 60 s");
        state.PauseTiming();
        // Drops the 20,000 lines just filed, off the clock, so the next round starts from an empty
        // room.
        r.freshRoom();
        state.ResumeTiming();
    }
    r.client->setDelegate({});
    // An iteration counts as 20000 * 2 = 40000 posts, so five make 200000; if they took two
    // seconds, the rate would read 100000 per second. The figure is worked out from kPostsPerLine,
    // not counted, so that constant must follow the relay's real number of hops.
    state.counters["posts_per_s"] =
        benchmark::Counter(double(kFloodLines * kPostsPerLine) * double(state.iterations()), benchmark::Counter::kIsRate);
}
// The fixed iterations and wall time become part of the reported name, "/iterations:5/real_time".
// PairReporter looks it up by that exact text, so a change here needs the same change in Finalize.
BENCHMARK(BM_MainLoopUnderChatFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_MainLoopUnderChatFlood_reference_empty_posts(benchmark::State& state)
{
    auto& loop = platform::MainLoop::main();
    std::atomic<int64_t> ran{0};
    for (auto _ : state) {
        ran = 0;
        std::thread poster([&] {
            for (int i = 0; i < kFloodLines * kPostsPerLine; ++i)
                loop.post(platform::sessionFree([&ran] { ran.fetch_add(1, std::memory_order_relaxed); }));
        });
        loop.runUntil([&] { return ran.load() == kFloodLines * kPostsPerLine; }, 60s);
        poster.join();
    }
    state.counters["posts_per_s"] =
        benchmark::Counter(double(kFloodLines * kPostsPerLine) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MainLoopUnderChatFlood_reference_empty_posts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// --- A live user list arriving -------------------------------------------------------------

struct UserList {
    // The records point into the strings of names, so all names are in place before the first
    // c_str() is taken; a later reallocation would leave those pointers dangling. For the same
    // reason a copied UserList would still point into the original.
    explicit UserList(int count)
    {
        names.reserve(count);
        for (int i = 0; i < count; ++i)
            names.push_back("guest" + std::to_string(i));
        records.resize(count);
        for (int i = 0; i < count; ++i) {
            auto& u = records[size_t(i)];
            u = {};
            // Ids run without repeats, 500000 to 500999 for a list of 1,000, so each record is a
            // distinct user in both the client and the hash index.
            u.i64UserId = 500000 + i;
            u.pszName = names[size_t(i)].c_str();
            u.iLoginSource = 13;
        }
    }
    std::vector<std::string> names;
    std::vector<RKN_LIVESHOW_STRU_USER_INFO> records;
};

void BM_LiveUserListArrival(benchmark::State& state)
{
    auto& r = room();
    const UserList list(static_cast<int>(state.range(0)));
    CBaseProcess sink;
    for (auto _ : state) {
        state.PauseTiming();
        // Without a new room, the second iteration would meet users already listed and measure
        // updates instead of arrivals.
        r.freshRoom();
        state.ResumeTiming();
        // The sink runs on the kernel's network thread: this thread plays it.
        sink.OnLiveZovuUserList(const_cast<RKN_LIVESHOW_STRU_USER_INFO*>(list.records.data()),
            static_cast<int32_t>(list.records.size()));
    }
    // Drained after the loop, so main-thread work caused by the list stays out of the
    // kernel-thread figure.
    platform::MainLoop::main().drain();
    state.counters["heartbeat_ms"] = CKernel::DEFAULT_HEARTBEAT_PERIOD_MS;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// With a linear search per user the steps grow with the square of the list: 20 times the users,
// from 1,000 to 20,000, means about 400 times the steps. The three sizes make that growth visible.
BENCHMARK(BM_LiveUserListArrival)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LiveUserListArrival_reference_hash_index(benchmark::State& state)
{
    const UserList list(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<int64_t, std::shared_ptr<VMUserItem>> index;
        for (const auto& u : list.records) {
            // One lookup serves both finding and inserting: operator[] adds an empty pointer for a
            // new id, which is then filled. The index is also destroyed within the iteration, so
            // freeing the users is timed too.
            auto& slot = index[u.i64UserId];
            if (!slot)
                slot = std::make_shared<VMUserItem>();
            slot->setUserIDUserLevelBase(u.i64UserId, u.pszName, u.wPhotoNum, 0, 0, 0, 0, false, 0, 0, 13, 0);
        }
        benchmark::DoNotOptimize(index.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LiveUserListArrival_reference_hash_index)->Arg(1000)->Arg(5000)->Arg(20000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints each figure beside its reference once the runs are done.
class PairReporter : public benchmark::ConsoleReporter {
public:
    // Prints the normal table and keeps each good result under its full name for Finalize. A later
    // run with the same name replaces the earlier value.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // A failed run is not stored, so its pair is missing a half and Finalize leaves it
            // out.
            if (run.error_occurred)
                continue;
            // The adjusted time is per iteration in the run's own unit; dividing turns it into
            // seconds, so 2.5 in microseconds is kept as 0.0000025 and benchmarks with different
            // units can be compared.
            m_seconds[run.benchmark_name()] = run.GetAdjustedRealTime() / unitsPerSecond(run.time_unit);
            if (auto it = run.counters.find("posts_per_s"); it != run.counters.end())
                m_rate[run.benchmark_name()] = it->second.value;
        }
    }
    // Called once after the last benchmark, when both halves of a pair can be known. Pairs that a
    // filter or an error left incomplete are not printed.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n");
        line("received chat line", "BM_ReceivedChatLine", "BM_ReceivedChatLine_reference_iconv", "iconv decode alone");
        line("loudspeaker HTML line", "BM_LoudSpeakerLine", "BM_LoudSpeakerLine_reference_one_libxml2_parse",
            "one libxml2 parse");
        rate("main loop under a chat flood", "BM_MainLoopUnderChatFlood/iterations:5/real_time",
            "BM_MainLoopUnderChatFlood_reference_empty_posts/iterations:5/real_time");
        for (const char* n : {"1000", "5000", "20000"}) {
            const std::string ours = std::string("BM_LiveUserListArrival/") + n + "/real_time";
            const std::string ref = std::string("BM_LiveUserListArrival_reference_hash_index/") + n + "/real_time";
            // Checked with count first, because operator[] would insert a zero for a missing name
            // and the ratio would divide by it.
            if (!m_seconds.count(ours) || !m_seconds.count(ref))
                continue;
            const double ms = m_seconds[ours] * 1e3;
            std::printf("%-30s %9.2f ms on the kernel thread   hash index %8.2f ms   ratio %6.1f   %s the %d ms heartbeat\n",
                ("user list of " + std::string(n)).c_str(), ms, m_seconds[ref] * 1e3, m_seconds[ours] / m_seconds[ref],
                ms < double(CKernel::DEFAULT_HEARTBEAT_PERIOD_MS) ? "within" : "BEYOND", int(CKernel::DEFAULT_HEARTBEAT_PERIOD_MS));
        }
    }

private:
    static double unitsPerSecond(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond: return 1e9;
        case benchmark::kMicrosecond: return 1e6;
        case benchmark::kMillisecond: return 1e3;
        default: return 1.0;
        }
    }
    // The ratio is our time over the reference's, so 4.0 means four times as slow.
    void line(const char* what, const std::string& ours, const std::string& ref, const char* refName)
    {
        if (!m_seconds.count(ours) || !m_seconds.count(ref))
            return;
        std::printf("%-30s %9.2f us per line   %-22s %8.2f us   ratio %6.1f\n", what, m_seconds[ours] * 1e6, refName,
            m_seconds[ref] * 1e6, m_seconds[ours] / m_seconds[ref]);
    }
    // These are rates, so the ratio reads the other way from line(): 0.25 means the client reaches
    // a quarter of the empty-post speed.
    void rate(const char* what, const std::string& ours, const std::string& ref)
    {
        if (!m_rate.count(ours) || !m_rate.count(ref))
            return;
        std::printf("%-30s %9.0f posts/s          empty posts %12.0f posts/s   ratio %6.2f\n", what, m_rate[ours],
            m_rate[ref], m_rate[ours] / m_rate[ref]);
    }

    std::map<std::string, double> m_seconds;
    std::map<std::string, double> m_rate;
};

} // namespace

int main(int argc, char** argv)
{
    // Every line and arrival logs a debug line; the figures are about the work.
    platform::Log::setMinLevel(platform::LogLevel::Warning);
    // Takes the library's own flags, such as the filter, out of argc and argv before anything
    // runs.
    benchmark::Initialize(&argc, argv);
    PairReporter reporter;
    // The library only borrows the reporter, so it has to live until this call returns; Finalize
    // prints the paired figures before then.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
