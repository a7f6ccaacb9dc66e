// What a reply costs the request layer before a caller sees it: the reply
// checks, JSON parsing and null removal of a 100-entry home list and of a
// large gift catalogue (40 categories of 50 gifts). The reference beside each
// is nlohmann's parse of the same bytes alone, so the figure to watch is the
// distance between the two lines of each pair.
#include "web_api/NSObjectHTTP.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using nlohmann::json;

// Room entries as the site's list answers them, with the nulls its older
// rows carry.
std::string homeList()
{
    json info = json::array();
    for (int i = 0; i < 100; ++i) {
        info.push_back({{"roomid", 80000 + i}, {"stype", 1}, {"id", 2000 + i}, {"name", "主播" + std::to_string(i)},
                        {"phid", i % 9}, {"title", "Evening songs and chat " + std::to_string(i)}, {"aud", 100 + i},
                        {"pos", nullptr}, {"dpic", i % 3 ? json("http://img.example/p.jpg") : json(nullptr)},
                        {"url", "rtmp://127.0.0.1/live/" + std::to_string(i)}, {"familyid", 0}, {"familyname", nullptr},
                        {"userInfo", {{"nick_nm", "主播"}, {"user_id", 2000 + i}, {"photo_num", 3}, {"user_intro", nullptr}}},
                        {"levelInfo", {{"incomebase", 0}, {"income", 5}, {"incomelevle", 1}, {"consume", nullptr}}},
                        {"ip", json::array({{{"ip", "127.0.0.1"}, {"port", 5000}, {"isp", nullptr}}, nullptr})}});
    }
    return json({{"code", 1}, {"msg", nullptr}, {"info", info}}).dump();
}

std::string giftCatalogue()
{
    json categories = json::array();
    for (int c = 0; c < 40; ++c) {
        json gifts = json::array();
        for (int g = 0; g < 50; ++g)
            gifts.push_back({{"gift_id", c * 100 + g}, {"gift_name", "礼物" + std::to_string(g)},
                             {"gift_price", 10 * g}, {"gift_unit", "个"}, {"gift_desc", g % 4 ? json("") : json(nullptr)},
                             {"gift_property", 1}, {"gift_image", "http://img.example/g.png"},
                             {"at_pic_md5", nullptr}, {"dynamic", 0}, {"div", 0}});
        categories.push_back({{"category_id", c}, {"category_name", "Gifts"}, {"category_type", 1}, {"gift_item", gifts}});
    }
    return categories.dump();
}

platform::HttpResponse response(const std::string& body)
{
    platform::HttpResponse reply;
    reply.status = 200;
    reply.headers.emplace_back("Content-Type", "application/json");
    reply.body.assign(body.begin(), body.end());
    return reply;
}

void layer(benchmark::State& state, const std::string& body)
{
    const auto reply = response(body);
    for (auto _ : state) {
        auto checked = NSObjectHTTP::checkReply(reply);
        NSObjectHTTP::removeNullIdWithId(*checked.value);
        benchmark::DoNotOptimize(checked);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}

void parseOnly(benchmark::State& state, const std::string& body)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(body));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}

void BM_HomeList_LayerParseAndNulls(benchmark::State& state) { layer(state, homeList()); }
void BM_HomeList_ReferenceParseOnly(benchmark::State& state) { parseOnly(state, homeList()); }
void BM_GiftCatalogue_LayerParseAndNulls(benchmark::State& state) { layer(state, giftCatalogue()); }
void BM_GiftCatalogue_ReferenceParseOnly(benchmark::State& state) { parseOnly(state, giftCatalogue()); }

BENCHMARK(BM_HomeList_LayerParseAndNulls);
BENCHMARK(BM_HomeList_ReferenceParseOnly);
BENCHMARK(BM_GiftCatalogue_LayerParseAndNulls);
BENCHMARK(BM_GiftCatalogue_ReferenceParseOnly);

} // namespace

BENCHMARK_MAIN();
