// The app's JSON reader (a counting pass, then nlohmann's parser without a
// callback) beside the candidates it was chosen from, on the same texts in
// one run: nlohmann's parser alone (no limits), nlohmann with a callback (the
// reader before, quadratic in the values of a container), and simdjson, both
// alone and with its value turned into the nlohmann value the app works on.
// Texts: a room list as the servers send it (1,000 rooms, about 300 KB) and
// 30,000 empty objects (90 KB, the shape that froze the window).
#include "platform/Json.h"

#include <benchmark/benchmark.h>

#if VELMORA_BENCH_SIMDJSON
#include <simdjson.h>
#endif

#include <string>

namespace {

using platform::Json;

const std::string& roomList()
{
    static const std::string text = [] {
        Json list = Json::array();
        for (int i = 0; i < 1000; ++i) {
            list.push_back({{"roomid", 80000 + i}, {"name", "直播间 " + std::to_string(i)}, {"stype", i % 3},
                            {"user_id", 9007199254740993LL - i}, {"nick_nm", "主播"}, {"photo_num", i % 7},
                            {"online", i * 13}, {"lock", 0}, {"ip", "127.0.0.1"}, {"port", "8000"},
                            {"pic", "/p/" + std::to_string(i) + ".jpg"}, {"level", 1.5 + i},
                            {"tags", {"唱歌", "聊天"}}, {"city", nullptr}});
        }
        return Json{{"code", 1}, {"msg", "ok"}, {"data", {{"list", list}}}}.dump();
    }();
    return text;
}

const std::string& emptyObjects()
{
    static const std::string text = [] {
        std::string t = "[";
        for (int i = 0; i < 30000; ++i)
            t += "{},";
        t.back() = ']';
        return t;
    }();
    return text;
}

const std::string& textOf(const benchmark::State& state) { return state.range(0) == 0 ? roomList() : emptyObjects(); }

void label(benchmark::State& state)
{
    state.SetLabel(state.range(0) == 0 ? "room list" : "30,000 {}");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(textOf(state).size()));
}

void BM_Reader(benchmark::State& state)
{
    const std::string& text = textOf(state);
    for (auto _ : state) {
        auto value = platform::parseJson(text);
        if (!value)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(value);
    }
    label(state);
}
BENCHMARK(BM_Reader)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_NlohmannAlone(benchmark::State& state)
{
    const std::string& text = textOf(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(text, nullptr, false));
    label(state);
}
BENCHMARK(BM_NlohmannAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_NlohmannWithCallback(benchmark::State& state)
{
    const std::string& text = textOf(state);
    Json::parser_callback_t keep = [](int, Json::parse_event_t, Json&) { return true; };
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(text, keep, false));
    label(state);
}
BENCHMARK(BM_NlohmannWithCallback)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

#if VELMORA_BENCH_SIMDJSON
Json toJson(simdjson::dom::element e)
{
    switch (e.type()) {
    case simdjson::dom::element_type::ARRAY: {
        Json out = Json::array();
        simdjson::dom::array array;
        if (e.get_array().get(array))
            return out;
        for (auto child : array)
            out.push_back(toJson(child));
        return out;
    }
    case simdjson::dom::element_type::OBJECT: {
        Json out = Json::object();
        simdjson::dom::object object;
        if (e.get_object().get(object))
            return out;
        for (auto field : object)
            out[std::string(field.key)] = toJson(field.value);
        return out;
    }
    case simdjson::dom::element_type::INT64:
        return e.get_int64().value_unsafe();
    case simdjson::dom::element_type::UINT64:
        return e.get_uint64().value_unsafe();
    case simdjson::dom::element_type::DOUBLE:
        return e.get_double().value_unsafe();
    case simdjson::dom::element_type::STRING:
        return std::string(e.get_string().value_unsafe());
    case simdjson::dom::element_type::BOOL:
        return e.get_bool().value_unsafe();
    case simdjson::dom::element_type::NULL_VALUE:
        return nullptr;
    }
    return nullptr;
}

void BM_SimdjsonAlone(benchmark::State& state)
{
    const std::string& text = textOf(state);
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(text);
    for (auto _ : state) {
        auto doc = parser.parse(padded);
        if (doc.error())
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(doc);
    }
    label(state);
}
BENCHMARK(BM_SimdjsonAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What the app would pay with simdjson: its values are nlohmann's, and the
// text must be copied into a padded buffer first.
void BM_SimdjsonToNlohmann(benchmark::State& state)
{
    const std::string& text = textOf(state);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        const simdjson::padded_string padded(text);
        auto doc = parser.parse(padded);
        if (doc.error())
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(toJson(doc.value_unsafe()));
    }
    label(state);
}
BENCHMARK(BM_SimdjsonToNlohmann)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

BENCHMARK_MAIN();
