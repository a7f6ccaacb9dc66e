// Linked into every test program: the program's app home is a fresh temporary
// folder, not the user's. ctest runs each case of a program as its own
// process, many at once; in a shared home one case's saved settings (a login
// type, a cached picture, a store) leak into a case running beside it.
// A home named by $VELMORA_HOME is kept: a test that starts a child on a
// home of its own names it that way.
#include "support/TempAppHome.h"

#include <cstdlib>

namespace {

const bool gPrivateHome = [] {
    const char* named = std::getenv("VELMORA_HOME");
    if (!named || !*named)
        test_support::TempAppHome::install("velmora-test-home");
    return true;
}();

} // namespace
