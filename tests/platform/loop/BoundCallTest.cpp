// What an asynchronous API takes is a callable one of the three makers made:
// a plain lambda or std::function does not convert, and each maker's callable
// keeps its maker's rule once type-erased.
#include "platform/BoundCall.h"
#include "platform/CallbackScope.h"
#include "platform/UserSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace {

using platform::BoundCall;
using platform::CallbackScope;
using platform::UserSession;

using Plain = decltype([] {});
// Testing constructibility shuts out explicit construction too, so not even a cast turns a raw
// callable into a bound call.
static_assert(!std::is_constructible_v<BoundCall<void()>, Plain>, "a plain lambda is not a bound call");
static_assert(!std::is_constructible_v<BoundCall<void()>, std::function<void()>>,
              "a std::function is not a bound call");
static_assert(!std::is_convertible_v<Plain, BoundCall<void()>>);
// Convertibility is what lets a maker's result be passed straight to a parameter of type
// BoundCall, with no cast at the call site.
static_assert(std::is_convertible_v<decltype(platform::sessionFree(Plain{})), BoundCall<void()>>);
static_assert(std::is_convertible_v<decltype(UserSession::bound(Plain{})), BoundCall<void()>>);
static_assert(std::is_convertible_v<decltype(UserSession::bound([](int) {})), BoundCall<void(int)>>);
// bind is a member, so declval supplies a scope for the unevaluated expression and none is built.
static_assert(std::is_convertible_v<decltype(std::declval<CallbackScope&>().bind([](int) {})), BoundCall<void(int)>>);

enum class Maker { Scope, Session, SessionFree };
// What happens between making the call and running it.
enum class Then { Nothing, OwnerGone, SessionEnded };

struct Row {
    Maker maker;
    Then then;
    bool expectRuns;
};

class BoundCallRows : public ::testing::TestWithParam<Row> {};

TEST_P(BoundCallRows, TheErasedCallKeepsItsMakersRule)
{
    const Row row = GetParam();
    // Held in an optional so that a row can destroy the scope while the erased call lives on.
    std::optional<CallbackScope> scope(std::in_place);
    int runs = 0;
    BoundCall<void(int)> call;
    switch (row.maker) {
    case Maker::Scope:
        call = scope->bind([&runs](int n) { runs += n; });
        break;
    case Maker::Session:
        call = UserSession::bound([&runs](int n) { runs += n; });
        break;
    case Maker::SessionFree:
        call = platform::sessionFree([&runs](int n) { runs += n; });
        break;
    }
    if (row.then == Then::OwnerGone)
        scope.reset();
    // Ends the session only after the call was made; ended earlier, the call would belong to the
    // next session and the row would prove nothing.
    if (row.then == Then::SessionEnded)
        UserSession::end();
    // The argument is added to runs, so a call that runs leaves 1 and one that is dropped leaves
    // 0.
    call(1);
    EXPECT_EQ(runs, row.expectRuns ? 1 : 0);
}

// A scope's call stops at either end, a session's only when the session ends, and a session-free
// one at neither: with the owner gone the three give 0, 1 and 1.
INSTANTIATE_TEST_SUITE_P(
    Makers, BoundCallRows,
    ::testing::Values(Row{Maker::Scope, Then::Nothing, true}, Row{Maker::Scope, Then::OwnerGone, false},
                      Row{Maker::Scope, Then::SessionEnded, false}, Row{Maker::Session, Then::Nothing, true},
                      Row{Maker::Session, Then::OwnerGone, true}, Row{Maker::Session, Then::SessionEnded, false},
                      Row{Maker::SessionFree, Then::OwnerGone, true},
                      Row{Maker::SessionFree, Then::SessionEnded, true}));

TEST(BoundCall, AnEmptyOneIsFalseAndDoesNothing)
{
    BoundCall<void(const std::string&)> call;
    EXPECT_FALSE(call);
    // Must return quietly, where an empty std::function would throw bad_function_call.
    call("nobody hears this");
    // The lambda's body is empty, yet the call turns true: the test is whether a callable is held,
    // not what it does.
    call = platform::sessionFree([](const std::string&) {});
    EXPECT_TRUE(call);
}

} // namespace
