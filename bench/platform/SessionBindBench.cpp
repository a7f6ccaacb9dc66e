// What tying a step to the user's session costs: UserSession::bound, made
// and run once, as a delayed call or a room's hop to the main thread does
// on every post. The references beside it are the bare std::function of the
// same step (what holding it costs anyway) and a callback scope's bind (an
// owner's, with its lock, shared state and running count), so the figure to
// watch is how close the first line stays to the second.
#include "platform/CallbackScope.h"
#include "platform/UserSession.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace {

// A step with captures the size of a typical hop (a weak handle and an id).
struct SessionBindStep {
    void* owner;
    void* control;
    long id;
    long* sum;
    void operator()() const { *sum += id; }
};

void BM_SessionBound_BindAndRun(benchmark::State& state)
{
    long sum = 0;
    for (auto _ : state) {
        auto step = platform::UserSession::bound(SessionBindStep{nullptr, nullptr, 1, &sum});
        step();
    }
    benchmark::DoNotOptimize(sum);
}

void BM_Reference_PlainFunction_BindAndRun(benchmark::State& state)
{
    long sum = 0;
    for (auto _ : state) {
        std::function<void()> step = SessionBindStep{nullptr, nullptr, 1, &sum};
        step();
    }
    benchmark::DoNotOptimize(sum);
}

void BM_Reference_CallbackScope_BindAndRun(benchmark::State& state)
{
    const platform::CallbackScope scope;
    long sum = 0;
    for (auto _ : state) {
        std::function<void()> step = scope.bind(std::function<void()>(SessionBindStep{nullptr, nullptr, 1, &sum}));
        step();
    }
    benchmark::DoNotOptimize(sum);
}

} // namespace

BENCHMARK(BM_SessionBound_BindAndRun);
BENCHMARK(BM_Reference_PlainFunction_BindAndRun);
BENCHMARK(BM_Reference_CallbackScope_BindAndRun);

BENCHMARK_MAIN();
