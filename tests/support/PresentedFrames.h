// The frame a desktop window would present, held against a whole drawing of
// the same tree: a canvas kept from step to step draws only what changed, as
// the window does, and a fresh one draws everything. A change that marks no
// damage leaves the kept one stale, which no dumpTree or snapshot shows.
// Main thread only.
#pragma once

#include "platform/ui/DesktopCanvas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace test_support {

class PresentedFrames {
public:
    // Draws the windows the screen shows both ways; a failure names
    // the step and the two pictures written under folder. A step at which an
    // animation moves, or began or ended since the last check, is drawn, not
    // held: the screen is held once it is at rest.
    ::testing::AssertionResult check(const std::string& step, const std::filesystem::path& folder);
    // Draws what changed into the kept canvas alone (a frame the window
    // presented), and answers it; nullptr with no key window.
    const ui::DesktopCanvas* present();

    // Holds every step of the kit's event driver in this program against a
    // whole drawing, a failed check failing the test under way.
    static void checkEveryStep(const std::filesystem::path& folder);
private:
    std::unique_ptr<ui::DesktopCanvas> m_kept;
    uint64_t m_animations = 0;  // the animations' generation at the last check
    int m_written = 0;
};

} // namespace test_support
