// Strict parsing of a program's command line: every option is declared with
// its help line, "--help" and "--version" answer and stop the program with 0,
// and anything else unknown, a missing or empty value or a value that is not a
// whole number in range stops it with one clear line on stderr and exit code 2.
// Used from main before anything else starts; one thread.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class CommandLine {
public:
    // Turns an option's value into the caller's variable; returns an empty
    // string when taken, else what is wrong with the value ("wants ...").
    using Apply = std::function<std::string(std::string_view value)>;

    CommandLine(std::string program, std::string version, std::string summary);

    // Names start with "-" ("--home", "-i"). "--name" alone:
    void addFlag(std::string name, std::string help, bool& out);
    // "--name VALUE" or "--name=VALUE"; the value must not be empty.
    void addString(std::string name, std::string valueName, std::string help, std::string& out);
    // A whole number in [min, max].
    void addInt(std::string name, std::string valueName, std::string help, int& out, int min, int max);
    // Any other value kind: apply checks and stores it.
    void addValue(std::string name, std::string valueName, std::string help, Apply apply);

    // Reads argv[1..]. Returns nothing when the program should go on, else the
    // exit code it should stop with (0 after --help or --version, 2 on an
    // error, which is one line "program: ..." on err).
    std::optional<int> parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err) const;
    std::optional<int> parse(int argc, const char* const* argv) const;

    std::string usage() const;

private:
    struct Option {
        std::string name;
        std::string valueName; // empty: a flag
        std::string help;
        Apply apply;
    };
    void add(Option option);
    const Option* find(std::string_view name) const;

    std::string m_program;
    std::string m_version;
    std::string m_summary;
    std::vector<Option> m_options;
};

} // namespace platform
