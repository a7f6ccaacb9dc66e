// Linked into the programs of screen tests: every tap, pan, key and answer
// their cases give through the event driver is followed by the check that the
// frame a window would present equals a whole drawing of the tree.
#include "support/PresentedFrames.h"

namespace {

const bool gEveryStep = [] {
    test_support::PresentedFrames::checkEveryStep(VELMORA_TEST_BINARY_DIR "/stale-frames");
    return true;
}();

} // namespace
