// What the home list's room cells share: the grey band over each row, the
// audience line with its count marked, the title that falls back to the room
// number, the shade under the cover's title, the room picture's address and
// the room's kind. Main thread only (it makes views).
#pragma once

#include "model/XXHomeObj.h"
#include "platform/CallbackScope.h"
#include "platform/Font.h"
#include "platform/ui/NSAttributedString.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace HomeCellParts {

// The accent of the home lists (round frames, counts).
ui::Color accentColour();

// Adds the 12-point band of grey 244 with its hairline to the row's content.
void addBand(ui::UIView& content, double width);
// "<aud>人在看" in font and colour, with the first occurrence of the count in
// the accent (and in countFont when given).
ui::NSAttributedString audienceText(int32_t aud, const platform::Font& font, ui::Color colour,
                                    std::optional<platform::Font> countFont = std::nullopt);
// A white label for a text drawn on the room picture: a dark outline keeps it
// readable over a white, yellow or black picture.
std::shared_ptr<ui::UILabel> makePictureLabel(ui::Rect frame, const platform::Font& font);
// The entry's title, or its room number when the title is empty.
std::string titleOf(const XXHomeObj& entry);
// The dark shade under the cover's bottom edge (the picture "index_bg" turned
// over), as wide as the cover.
std::shared_ptr<ui::UIImageView> makeShade(double coverBottom, double width);
// The image host's address of the room picture "/pic/hall/<dpic>"; empty
// (the placeholder, nothing asked) for an entry without a picture name.
std::string roomPictureUrl(const XXHomeObj& entry);
// The room's kind from its dictionary's "stype": a number or a number's text;
// missing or anything else is 0 (not broadcasting).
int64_t stypeOf(const XXHomeObj& entry);

// A completion, bound through the cell's own scope (so it runs only while
// the cell lives), that runs then(cell, answer...) only while the cell still
// shows the entry it showed when the call was made: a picture, profile or
// level answer for an earlier entry never lands on a reused cell. The entry
// is held weakly: it is the list's, not the answer's.
template <typename Cell, typename Then>
auto whileShowing(Cell& cell, const platform::CallbackScope& scope, Then then)
{
    std::weak_ptr<XXHomeObj> shown = cell.data();
    return scope.bind([&cell, shown, then](auto&&... answer) {
        auto entry = shown.lock();
        if (entry && cell.data() == entry)
            then(cell, std::forward<decltype(answer)>(answer)...);
    });
}

} // namespace HomeCellParts
