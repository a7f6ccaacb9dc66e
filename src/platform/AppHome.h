// Where the app keeps its files: the app home (Documents/, Library/, tmp/) and
// the read-only bundle resources. Resolved once, before the first use, from
// $VELMORA_HOME, then --home DIR, then the user's XDG data folder ("velmora");
// resources from $VELMORA_RESOURCES, else the tree's resources/ folder.
// Safe to read from any thread once configured.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

class AppHome {
public:
    // Reads --home DIR from the command line. Call from main before anything
    // asks for a folder; later calls with a different home are ignored once a
    // folder has been handed out.
    static void configure(int argc, char** argv);
    // Settles the home from $VELMORA_HOME, else commandLineHome (the value of
    // --home, empty when not given), else the default, and creates its
    // folders. Returns what is wrong ("home '...' is not a folder") when the
    // home is a file or cannot be created; then no home is set.
    static std::string configure(const std::filesystem::path& commandLineHome);
    // Takes the home for this process for the rest of its life (an advisory
    // lock on the home folder itself and on "velmora.lock" in it, which also
    // names the process): empty when taken, else what stops it ("... is in
    // use by velmora process 1234", "... velmora.lock is not a plain file"),
    // and then nothing in the home was changed. Two processes on one home
    // would each write its files from what it read and lose the other's.
    // Once taken, home() and the folders below it reach the locked folder
    // itself (through /proc/self/fd), wherever it is moved: a folder put at
    // the home's name is another client's home, never this one's.
    // A home that cannot be written is taken all the same, by the folder's
    // lock alone: the client runs, keeps nothing, and says so once.
    static std::string lockForThisProcess();
    // Whether the home this process holds cannot be written: the files it
    // fails to write are then not told of one by one.
    static bool readOnly();
    // A path below the home as a person knows it, for messages: below the
    // name the home was given while that still names the locked folder, else
    // below the folder's present place. Other paths as they are.
    static std::filesystem::path shown(const std::filesystem::path& path);
    // The text with every path below the locked home's descriptor
    // (/proc/self/fd/N) shown as above: for log lines, whoever wrote them.
    static std::string shownInText(std::string text);
    // Sets the home explicitly (tests). Creates the standard sub-folders.
    static void setHome(const std::filesystem::path& home);

    // Counts the times the home was set (setHome, even to the same place:
    // a test's home made again there is another folder) or moved to another
    // folder (the locked folder taking the place of its name): what keeps a
    // file below the home compares it to know its file may have moved.
    static uint64_t moves();

    static std::filesystem::path home();
    static std::filesystem::path documents();
    static std::filesystem::path library();
    static std::filesystem::path tmp();
    static std::filesystem::path resources();

    static std::string version();
};

} // namespace platform
