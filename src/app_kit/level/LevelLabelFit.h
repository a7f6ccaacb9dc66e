// Shrinks a label's font until its one line fits the label's width, as the
// platform's labels do when told to adjust the font size to fit. The badges
// print numbers that can outgrow their disc. Main thread only.
#pragma once

#include "platform/Font.h"
#include "platform/ui/UILabel.h"

namespace LevelLabelFit {

// Starts from font and steps down by half a point, to half its size at most.
void shrinkToWidth(ui::UILabel& label, const platform::Font& font);

} // namespace LevelLabelFit
