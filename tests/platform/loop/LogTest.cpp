#include "platform/Log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Captures every line for the length of a test and restores stderr after.
class LogCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Log::setMinLevel(platform::LogLevel::Debug);
        platform::Log::setSink([this](platform::LogLevel level, const std::string& line) {
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back({level, line});
        });
    }
    void TearDown() override
    {
        platform::Log::setSink(nullptr);
        platform::Log::setMinLevel(platform::LogLevel::Debug);
    }
    std::mutex lock;
    std::vector<std::pair<platform::LogLevel, std::string>> lines;
};

void logFromANamedFunction(int value)
{
    VLOG_WARN("value=%d name=%s", value, "anna");
}

} // namespace

TEST_F(LogCapture, LineStartsWithFunctionAndLine)
{
    int line = __LINE__ + 1;
    VLOG_INFO("count %d", 42);
    logFromANamedFunction(7);
    VLOG_ERROR("no arguments");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].second, "TestBody [Line " + std::to_string(line) + "] count 42");
    EXPECT_EQ(lines[0].first, platform::LogLevel::Info);
    EXPECT_EQ(lines[1].second.rfind("logFromANamedFunction [Line ", 0), 0u) << lines[1].second;
    EXPECT_NE(lines[1].second.find("] value=7 name=anna"), std::string::npos);
    EXPECT_EQ(lines[1].first, platform::LogLevel::Warning);
    EXPECT_EQ(lines[2].first, platform::LogLevel::Error);
}

TEST_F(LogCapture, LongMessagesAreKeptWhole)
{
    std::string big(5000, 'x');
    VLOG_DEBUG("%s|end", big.c_str());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].second.find(big + "|end"), std::string::npos);
}

TEST_F(LogCapture, LinesBelowTheMinimumLevelAreDropped)
{
    platform::Log::setMinLevel(platform::LogLevel::Warning);
    VLOG_DEBUG("d");
    VLOG_INFO("i");
    VLOG_WARN("w");
    VLOG_ERROR("e");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, platform::LogLevel::Warning);
    EXPECT_EQ(lines[1].first, platform::LogLevel::Error);
}

TEST_F(LogCapture, PasswordInALineIsWrittenMasked)
{
    VLOG_INFO("login uid=1001&pwd=abc&ver=3");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second.find("abc"), std::string::npos) << lines[0].second;
    EXPECT_NE(lines[0].second.find("uid=1001&pwd=***&ver=3"), std::string::npos) << lines[0].second;
}

TEST_F(LogCapture, ConcurrentLinesArriveWhole)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                VLOG_INFO("thread %d line %d token=s%dx%d", t, i, t, i);
        });
    for (auto& thread : threads)
        thread.join();
    ASSERT_EQ(lines.size(), 1600u);
    std::set<std::string> seen;
    for (auto& [level, line] : lines) {
        EXPECT_NE(line.find("token=***"), std::string::npos) << line;
        seen.insert(line.substr(line.find("] ")));
    }
    EXPECT_EQ(seen.size(), 1600u);
}

struct RedactCase {
    const char* input;
    const char* expected;
};

class Redaction : public ::testing::TestWithParam<RedactCase> {};

TEST_P(Redaction, MasksSecretValues)
{
    EXPECT_EQ(platform::Log::redact(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Redaction,
    ::testing::Values(
        RedactCase{"pwd=abc", "pwd=***"},
        RedactCase{"user=bob&password=hunter2&next=1", "user=bob&password=***&next=1"},
        RedactCase{"PassWord = s3cr3t ok", "PassWord = ***"},
        RedactCase{"access_token=eyJhbGciOi.x.y", "access_token=***"},
        RedactCase{"app_secret=abcd;other=1", "app_secret=***;other=1"},
        RedactCase{"vcode=123456 sent", "vcode=***"},
        RedactCase{"idcard=110101199003077777", "idcard=***"},
        RedactCase{"receipt-data=MIIT+base64/==", "receipt-data=***"},
        RedactCase{R"({"uid":7,"password":"p@ss w0rd","nick":"x"})", R"({"uid":7,"password":"***","nick":"x"})"},
        RedactCase{R"({"token": 123456789, "a": 1})", R"({"token": ***, "a": 1})"},
        RedactCase{R"({"pwd":"a\"b","x":1})", R"({"pwd":"***","x":1})"},
        RedactCase{R"(body={\"pwd\":\"abc\"})", R"(body={\"pwd\":\"***\"})"},
        RedactCase{R"({"secret":{"k":"v"},"n":1})", R"({"secret":***,"n":1})"},
        RedactCase{"<user><pwd>abc</pwd></user>", "<user><pwd>***</pwd></user>"},
        RedactCase{"<login token='zz' id='3'/>", "<login token='***' id='3'/>"},
        RedactCase{"Authorization: Bearer abc.def\r\nHost: h", "Authorization: ***\r\nHost: h"},
        RedactCase{"Proxy-Authorization: Basic dXNlcjpwYXNz", "Proxy-Authorization: ***"},
        RedactCase{"Cookie: sid=1; uid=2\nnext line", "Cookie: ***\nnext line"},
        RedactCase{"Set-Cookie: sid=99; Path=/", "Set-Cookie: ***"},
        RedactCase{"cookies=a=1; b=2", "cookies=***"},
        RedactCase{"no secrets here: uid=5, room=7", "no secrets here: uid=5, room=7"},
        RedactCase{"the token was refused", "the token was refused"},
        RedactCase{"pwd=", "pwd="}));

// Names a server or an SDK uses for secrets, escaped key names, values with
// spaces, and the user info and query of URLs.
INSTANTIATE_TEST_SUITE_P(
    KeysAndUrls, Redaction,
    ::testing::Values(
        RedactCase{"a=1&sign=9f86d081&b=2", "a=1&sign=***&b=2"},
        RedactCase{"sessionid=abc123;path=/", "sessionid=***;path=/"},
        RedactCase{"PHPSESSID=abc", "PHPSESSID=***"},
        RedactCase{R"({"ticket":"t-1","n":2})", R"({"ticket":"***","n":2})"},
        RedactCase{"key=k1&skey=k2&appkey=k3&keyword=song", "key=***&skey=***&appkey=***&keyword=song"},
        RedactCase{"X-Api-Key: abc def\nHost: h", "X-Api-Key: ***\nHost: h"},
        RedactCase{"pass%77ord=hunter2&x=1", "pass%77ord=***&x=1"},
        RedactCase{"%70wd=abc", "%70wd=***"},
        RedactCase{R"({"\u0070assword":"abc"})", R"({"\u0070assword":"***"})"},
        RedactCase{"password=correct horse battery staple", "password=***"},
        RedactCase{"GET https://api.example.com/v1/login?uid=5&pass=x failed: 404",
                   "GET https://api.example.com/v1/login?*** failed: 404"},
        RedactCase{"http://bob:hunter2@host:8080/p?q#frag", "http://***@host:8080/p?***#frag"},
        RedactCase{"see http://host/path/only, ok", "see http://host/path/only, ok"},
        RedactCase{R"(url="https://h/x?token=1" next)", R"(url="https://h/x?***" next)"},
        RedactCase{"ftp://u@h/ and https://h/?a=1", "ftp://***@h/ and https://h/?***"},
        RedactCase{"100%25 done, 50% more", "100%25 done, 50% more"}));
