// A login attempt is a session of its own: what ends it, what does not, and
// the steps that go on with it rather than begin another.
#include "platform/LoginAttempt.h"

#include "platform/CallbackScope.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using platform::LoginAttempt;
using platform::UserSession;

TEST(LoginAttempt, WhatEndsAnAttemptAndWhatDoesNot)
{
    struct Row {
        const char* why;
        std::function<void(const LoginAttempt&)> then;
        bool stepRuns;  // a step bound in the attempt, run afterwards
    };
    const Row rows[] = {
        {"nothing: it runs on", [](const LoginAttempt&) {}, true},
        {"a back out of its form", [](const LoginAttempt& a) { a.abandon(); }, false},
        {"a later attempt", [](const LoginAttempt&) { LoginAttempt::begin(); }, false},
        {"a log-out", [](const LoginAttempt&) { UserSession::end(); }, false},
        // Once it logged somebody in, its session is his: a back ends nothing.
        {"its login, then a back out of its form",
         [](const LoginAttempt& a) {
             a.run([] { LoginAttempt::loggedIn(); });
             a.abandon();
         },
         true},
    };
    platform::CallbackScope scope;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const UserSession::Generation before = UserSession::current();
        std::function<void()> step;
        const LoginAttempt attempt = LoginAttempt::begin([&] { step = scope.bind([] {}); });
        EXPECT_NE(UserSession::current(), before) << "beginning ends the running session";
        row.then(attempt);
        bool ran = false;
        auto probe = [&] { ran = true; };
        EXPECT_EQ(attempt.run(probe), row.stepRuns);
        EXPECT_EQ(ran, row.stepRuns);
    }
}

// The code exchange's answer, a step of the attempt, leads on to the server
// login: that goes on with the attempt. A second tap begins another.
TEST(LoginAttempt, AStepOfTheAttemptGoesOnWithItATapBeginsAnother)
{
    const LoginAttempt first = LoginAttempt::begin();
    const UserSession::Generation session = UserSession::current();
    first.run([&] {
        LoginAttempt::begin();
        EXPECT_EQ(UserSession::current(), session);
    });
    EXPECT_EQ(UserSession::current(), session);
    LoginAttempt::begin();
    EXPECT_NE(UserSession::current(), session);
    EXPECT_FALSE(first.run([] {}));
    // No attempt runs nothing and ends nothing.
    const UserSession::Generation now = UserSession::current();
    LoginAttempt none;
    none.abandon();
    EXPECT_FALSE(none.run([] {}));
    EXPECT_EQ(UserSession::current(), now);
}

} // namespace
