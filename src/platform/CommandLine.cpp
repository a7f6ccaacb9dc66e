/*
 * Matches argv against a table of declared options and hands each value to that option's apply
 * function, which checks and stores it. The public add functions all end in add(), which fills the
 * table that parse() and usage() read, so options are declared first. Values are stored as the
 * arguments are read: those before a bad one stay set. The caller's variables are held by
 * reference and must outlive the parsing.
 */
#include "platform/CommandLine.h"

#include <charconv>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace platform {

CommandLine::CommandLine(std::string program, std::string version, std::string summary)
    : m_program(std::move(program)), m_version(std::move(version)), m_summary(std::move(summary))
{
}

void CommandLine::add(Option option)
{
    // A lone "-", "--" or a name without a dash could never match, since parse() refuses such
    // arguments before the lookup; the two built-in names it answers itself.
    if (option.name.size() < 2 || option.name[0] != '-' || option.name == "--" || find(option.name)
        || option.name == "--help" || option.name == "--version")
        throw std::logic_error("command line: bad or repeated option " + option.name);
    m_options.push_back(std::move(option));
}

void CommandLine::addFlag(std::string name, std::string help, bool& out)
{
    // The empty value name is what marks a flag for parse() and usage().
    add({std::move(name), {}, std::move(help), [&out](std::string_view) {
             out = true;
             return std::string();
         }});
}

void CommandLine::addString(std::string name, std::string valueName, std::string help, std::string& out)
{
    addValue(std::move(name), std::move(valueName), std::move(help), [&out](std::string_view value) {
        out = std::string(value);
        return std::string();
    });
}

void CommandLine::addInt(std::string name, std::string valueName, std::string help, int& out, int min, int max)
{
    addValue(std::move(name), std::move(valueName), std::move(help), [&out, min, max](std::string_view value) {
        int number = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        // from_chars stops at the first character it cannot use: "12x" reads as 12 with end at the
        // x, so the end check refuses it. A number too big for int comes back as an error. The
        // caller's default survives a refused value.
        if (ec != std::errc() || end != value.data() + value.size() || number < min || number > max)
            return "wants a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        out = number;
        return std::string();
    });
}

void CommandLine::addValue(std::string name, std::string valueName, std::string help, Apply apply)
{
    // Left empty, the name would turn this option into a flag.
    if (valueName.empty()) valueName = "VALUE";
    add({std::move(name), std::move(valueName), std::move(help), std::move(apply)});
}

const CommandLine::Option* CommandLine::find(std::string_view name) const
{
    for (const Option& option : m_options)
        if (option.name == name) return &option;
    return nullptr;
}

std::optional<int> CommandLine::parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err) const
{
    const auto fail = [&](const std::string& message) {
        err << m_program << ": " << message << " (see " << m_program << " --help)\n";
        return std::optional<int>(2);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] ? argv[i] : "";
        // Answered where it stands: a bad argument before it still ends with 2, and nothing after
        // it is read.
        if (arg == "--help" || arg == "-h") {
            out << usage();
            return 0;
        }
        if (arg == "--version") {
            out << m_program << ' ' << m_version << '\n';
            return 0;
        }
        if (arg.size() < 2 || arg[0] != '-' || arg == "--")
            return fail("unexpected argument '" + std::string(arg) + "'");

        // Only the first '=' splits: "--home=a=b" gives "--home" and "a=b". Without one, substr up
        // to npos keeps the whole argument.
        const size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const Option* option = find(name);
        if (!option) return fail("unknown option '" + std::string(name) + "'");

        // Unset for "--name", set but empty for "--name=": the first takes the next argument, the
        // second fails the empty check below.
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos) value = arg.substr(equals + 1);
        if (option->valueName.empty()) {
            if (value) return fail("option '" + option->name + "' takes no value");
        } else if (!value) {
            if (i + 1 >= argc) return fail("option '" + option->name + "' needs a value " + option->valueName);
            // Taken whatever it looks like, so "-5" can be a value, and so can another option's
            // name.
            value = std::string_view(argv[++i] ? argv[i] : "");
        }
        if (!option->valueName.empty() && value->empty())
            return fail("option '" + option->name + "' needs a value " + option->valueName + ", not an empty one");
        if (const std::string problem = option->apply(value.value_or(std::string_view())); !problem.empty())
            return fail("option '" + option->name + "' " + problem + ", not '" + std::string(value.value_or("")) + "'");
    }
    return std::nullopt;
}

std::optional<int> CommandLine::parse(int argc, const char* const* argv) const
{
    return parse(argc, argv, std::cout, std::cerr);
}

std::string CommandLine::usage() const
{
    std::ostringstream text;
    text << "Usage: " << m_program << " [options]\n" << m_summary << "\n\nOptions:\n";
    const auto line = [&text](const std::string& left, const std::string& help) {
        text << "  " << left;
        // Help starts at column 24: a 10-character name gets 12 spaces, while one of 22 or more
        // puts its help on the next line.
        if (left.size() < 22) text << std::string(22 - left.size(), ' ');
        else text << "\n  " << std::string(22, ' ');
        text << help << '\n';
    };
    for (const Option& option : m_options)
        line(option.valueName.empty() ? option.name : option.name + ' ' + option.valueName, option.help);
    line("--help", "show this help and exit");
    line("--version", "show the version and exit");
    return text.str();
}

} // namespace platform
