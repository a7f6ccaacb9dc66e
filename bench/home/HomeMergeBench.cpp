// Growing the home list by load-more: 500 pages of 20 entries merged into one
// list, each page overlapping the one before by five anchors, as the screen
// merges them (equality by anchor id against every held entry). Beside it in
// the same run: the same merge keyed by a hash set of the held anchor ids.
#include "home/XXHomeCtrl.h"
#include "model/VMUserItem.h"
#include "model/XXHomeObj.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kPages = 500;
constexpr int kPageSize = 20;
constexpr int kOverlap = 5;

using Page = std::vector<std::shared_ptr<XXHomeObj>>;

// The anchors' profiles are made once: the pages share them as a service's
// pages would name the same anchors.
const std::vector<Page>& pages()
{
    static const std::vector<Page> made = [] {
        std::vector<Page> all;
        for (int p = 0; p < kPages; ++p) {
            Page page;
            for (int i = 0; i < kPageSize; ++i) {
                auto entry = std::make_shared<XXHomeObj>();
                auto user = std::make_shared<VMUserItem>();
                user->ID = 10000 + p * (kPageSize - kOverlap) + i;
                entry->setUser(user);
                page.push_back(std::move(entry));
            }
            all.push_back(std::move(page));
        }
        return all;
    }();
    return made;
}

void BM_ScreenMerge(benchmark::State& state)
{
    for (auto _ : state) {
        Page held = pages()[0];
        for (int p = 1; p < kPages; ++p)
            XXHomeCtrl::mergeEntries(held, pages()[p]);
        benchmark::DoNotOptimize(held.data());
        if (held.size() != size_t(kPages * (kPageSize - kOverlap) + kOverlap))
            state.SkipWithError("wrong merged length");
    }
    state.SetItemsProcessed(state.iterations() * kPages * kPageSize);
}
BENCHMARK(BM_ScreenMerge)->Unit(benchmark::kMillisecond);

void BM_HashSetMerge(benchmark::State& state)
{
    for (auto _ : state) {
        Page held = pages()[0];
        std::unordered_set<int64_t> ids;
        for (const auto& e : held)
            ids.insert(e->user()->ID);
        for (int p = 1; p < kPages; ++p)
            for (const auto& e : pages()[p])
                if (ids.insert(e->user() ? e->user()->ID : 0).second)
                    held.push_back(e);
        benchmark::DoNotOptimize(held.data());
        if (held.size() != size_t(kPages * (kPageSize - kOverlap) + kOverlap))
            state.SkipWithError("wrong merged length");
    }
    state.SetItemsProcessed(state.iterations() * kPages * kPageSize);
}
BENCHMARK(BM_HashSetMerge)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
