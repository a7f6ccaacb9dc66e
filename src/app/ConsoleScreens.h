// The screens a console session passes through, kept in the app shell's
// headless window: the shell's own start-up puts up its first screen (the
// login gate, or the tab bar with a saved login), and each step of the
// session moves the window where a touch user would now be and writes it as
// a numbered PNG into the session's folder, with the window's dumpTree
// beside it as a .txt of the same name. It shows the shell's screens as
// they stand; it is not a second front end and decides nothing for the
// driver. Every call is a no-op until start. Main thread only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

class AppDelegate;

class ConsoleScreens {
public:
    enum class Screen {
        LoggedIn,  // the login screen hands over to the tab bar
        RoomList,  // the home tab at its root
        Room,      // the live-room screen over the home tab
        RoomLeft,  // back on the home tab
        AtQuit,    // the screen the session ends on, a room it did not leave
    };

    static ConsoleScreens& shared();

    // Launches the app shell and writes its first screen into a new folder
    // below parent; false (and inactive) when the folder cannot be made.
    bool start(const std::filesystem::path& parent);
    void show(Screen screen);
    // The home tab at its root, where the room cells are (nothing kept).
    void showHome();
    // Keeps the key window as it stands now under the next number and this
    // name (letters, digits, '-', '_' and '.', not first), as the screens the
    // session passes through are kept: the PNG's path, or nothing with the
    // reason in `error`.
    std::optional<std::filesystem::path> keep(const std::string& name, std::string& error);
    // The same, returning once the PNG is on disk: the main thread waits for
    // the disk writer to write this file (and what was handed over before
    // it), and the writer counts the wait.
    std::optional<std::filesystem::path> snap(const std::string& name, std::string& error);

    bool active() const { return m_app != nullptr; }
    const std::filesystem::path& folder() const { return m_folder; }
    size_t written() const { return m_written; }

private:
    ConsoleScreens() = default;
    // The window drawn once it has come to rest (or kRestWait has passed,
    // the loop run here meanwhile) and handed to the disk writer with its
    // tree; the path of the PNG, or nothing.
    std::optional<std::filesystem::path> write(const std::string& name);
    void homeTabAtRoot();
    std::string notWritten() const;

    AppDelegate* m_app = nullptr;
    std::filesystem::path m_folder;
    size_t m_written = 0;
};
