#include "ConsoleDriver.h"

#include "ConsoleOutput.h"

#include "platform/MainLoop.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <cmath>
#include <sstream>

struct ConsoleDriver::Command {
    const char* name;
    size_t minArgs;
    size_t maxArgs;       // for `say`, the rest of the line is one argument
    const char* usage;
    const char* meaning;
    void (ConsoleDriver::*run)(const Args&);
};

namespace {

// A whole decimal number within [low, high], or nothing.
std::optional<int64_t> wholeNumber(const std::string& text, int64_t low, int64_t high)
{
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<double> seconds(const std::string& text, double high)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)
        || value < 0 || value > high)
        return std::nullopt;
    return value;
}

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

const std::vector<ConsoleDriver::Command>& ConsoleDriver::commands()
{
    static const std::vector<Command> table = {
        {"login", 2, 2, "login PHONE PASSWORD", "log in by phone number", &ConsoleDriver::login},
        {"rooms", 0, 0, "rooms", "list the live rooms", &ConsoleDriver::rooms},
        {"enter", 1, 1, "enter ID", "enter a live room", &ConsoleDriver::enter},
        {"say", 1, 1, "say TEXT", "say a line in the room", &ConsoleDriver::say},
        {"gift", 2, 2, "gift ID COUNT", "give the anchor COUNT gifts of kind ID", &ConsoleDriver::gift},
        {"audience", 0, 0, "audience", "list who is in the room", &ConsoleDriver::audience},
        {"follow", 1, 1, "follow ID", "follow a user", &ConsoleDriver::follow},
        {"balance", 0, 0, "balance", "ask for the balance", &ConsoleDriver::balance},
        {"golive", 0, 0, "golive", "start the anchor's broadcast", &ConsoleDriver::golive},
        {"leave", 0, 0, "leave", "leave the room", &ConsoleDriver::leave},
        {"wait", 1, 1, "wait SECONDS", "watch the room for a while", &ConsoleDriver::wait},
        {"help", 0, 0, "help", "list the commands", &ConsoleDriver::help},
        {"quit", 0, 0, "quit", "leave and stop", &ConsoleDriver::quit},
    };
    return table;
}

ConsoleDriver::ConsoleDriver() = default;

ConsoleDriver::~ConsoleDriver()
{
    platform::MainLoop::main().cancelPrevious(this);
}

void ConsoleDriver::feed(std::string line)
{
    line = trim(line);
    if (line.empty() || line[0] == '#' || m_finished)
        return;
    m_queue.push_back(std::move(line));
    pump();
}

void ConsoleDriver::endOfInput()
{
    m_inputEnded = true;
    pump();
}

void ConsoleDriver::pump()
{
    while (!m_busy && !m_finished && !m_queue.empty()) {
        std::string line = std::move(m_queue.front());
        m_queue.pop_front();
        execute(line);
    }
    if (!m_busy && !m_finished && m_queue.empty() && m_inputEnded)
        quit({});
}

void ConsoleDriver::execute(const std::string& line)
{
    const auto space = line.find_first_of(" \t");
    const std::string name = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : trim(line.substr(space));
    const Command* command = nullptr;
    for (const auto& c : commands())
        if (name == c.name)
            command = &c;
    if (command == nullptr) {
        console::event("error", "unknown command \"" + name + "\" (help lists the commands)");
        return;
    }
    Args args;
    if (command->run == &ConsoleDriver::say) {
        if (!rest.empty())
            args.push_back(rest);
    } else {
        std::istringstream words(rest);
        for (std::string word; words >> word;)
            args.push_back(word);
    }
    if (args.size() < command->minArgs || args.size() > command->maxArgs) {
        console::event("error", std::string("usage: ") + command->usage);
        return;
    }
    console::event("command", line);
    m_busy = true;
    const uint64_t number = ++m_commandNumber;
    platform::MainLoop::main().postDelayed(
        kCommandTimeout,
        [this, number, name] {
            if (m_busy && number == m_commandNumber) {
                console::event("error", name + ": no answer within "
                                            + std::to_string(kCommandTimeout.count() / 1000) + " s");
                done();
            }
        },
        this, "timeout");
    (this->*command->run)(args);
}

void ConsoleDriver::done()
{
    if (!m_busy)
        return;
    m_busy = false;
    platform::MainLoop::main().cancelPrevious(this, "timeout");
    // On the next turn of the loop, so a command that answers at once does
    // not run the next one inside its own call.
    platform::MainLoop::main().post([this] { pump(); });
}

void ConsoleDriver::finish()
{
    m_busy = false;
    m_finished = true;
    m_queue.clear();
    platform::MainLoop::main().cancelPrevious(this);
    if (m_onFinished)
        m_onFinished();
}

void ConsoleDriver::unavailable(const std::string& command, const std::string& service)
{
    console::event("note", command + ": not available yet in this build (needs " + service + ")");
    done();
}

void ConsoleDriver::help(const Args&)
{
    for (const auto& c : commands()) {
        std::string usage = c.usage;
        usage.resize(std::max<size_t>(usage.size() + 2, 22), ' ');
        console::event("help", usage + c.meaning);
    }
    done();
}

void ConsoleDriver::login(const Args& args)
{
    if (!wholeNumber(args[0], 1, 99999999999999)) {
        console::event("error", "login: \"" + args[0] + "\" is not a phone number");
        return done();
    }
    unavailable("login", "the web API's login");
}

void ConsoleDriver::rooms(const Args&) { unavailable("rooms", "the web API's room lists"); }

void ConsoleDriver::enter(const Args& args)
{
    if (!wholeNumber(args[0], 1, INT64_MAX)) {
        console::event("error", "enter: \"" + args[0] + "\" is not a room id");
        return done();
    }
    unavailable("enter", "the room service");
}

void ConsoleDriver::say(const Args&) { unavailable("say", "the room service's chat"); }

void ConsoleDriver::gift(const Args& args)
{
    if (!wholeNumber(args[0], 1, INT32_MAX)) {
        console::event("error", "gift: \"" + args[0] + "\" is not a gift id");
        return done();
    }
    if (!wholeNumber(args[1], 1, 9999)) {
        console::event("error", "gift: the count must be a whole number from 1 to 9999");
        return done();
    }
    unavailable("gift", "the room service's gifts");
}

void ConsoleDriver::audience(const Args&) { unavailable("audience", "the room service's audience"); }

void ConsoleDriver::follow(const Args& args)
{
    if (!wholeNumber(args[0], 1, INT64_MAX)) {
        console::event("error", "follow: \"" + args[0] + "\" is not a user id");
        return done();
    }
    unavailable("follow", "the web API's follow calls");
}

void ConsoleDriver::balance(const Args&) { unavailable("balance", "the web API's balance call"); }

void ConsoleDriver::golive(const Args&) { unavailable("golive", "capture and push"); }

void ConsoleDriver::leave(const Args&) { unavailable("leave", "the room service"); }

void ConsoleDriver::wait(const Args& args)
{
    auto s = seconds(args[0], 600);
    if (!s) {
        console::event("error", "wait: the time must be a number of seconds from 0 to 600");
        return done();
    }
    // Waiting is the command's whole point: no time-out applies.
    platform::MainLoop::main().cancelPrevious(this, "timeout");
    platform::MainLoop::main().postDelayed(std::chrono::milliseconds(int64_t(*s * 1000)), [this] { done(); }, this,
                                           "wait");
}

void ConsoleDriver::quit(const Args&)
{
    console::event("quit", "bye");
    finish();
}
