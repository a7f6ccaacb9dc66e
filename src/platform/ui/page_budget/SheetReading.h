// How the page budget reads style sheets and declarations: rules as
// litehtml reads them, the selectors' subjects, what declarations lay out.
// Pure functions; any thread. Not a CSS parser: loose where that only makes
// a bound meet sooner.
#pragma once

#include <cctype>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace ui::page_budget {

// Whether declarations (or a start tag's attributes, its style among them)
// give property a value that test accepts; the value is lowered and runs to
// the end of the text.
bool declares(std::string_view declarations, std::string_view property,
              const std::function<bool(std::string_view value)>& test);

// Whether a start tag's attributes lay it out as a table, or a part of one,
// by its own style.
bool styledAsTable(std::string_view attributes);

bool styledAs(std::string_view attributes, std::string_view display);

// Declarations that lay a box out as a block, a list item, a table or
// anything else but inline.
bool declaresBlock(std::string_view declarations);

bool declaresInline(std::string_view declarations);

// Boxes that float: litehtml places each against all those before it.
bool declaresFloat(std::string_view declarations);

// Boxes positioned or stacked: litehtml sorts and walks them again at every
// drawing.
bool declaresPositioned(std::string_view declarations);

inline bool isCssNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

std::string_view trimmedStart(std::string_view text);

std::string_view trimmedEnd(std::string_view text);

// Where the first of chars outside comments is, from from on; npos when
// none is.
size_t findOutsideComments(std::string_view sheet, size_t from, std::string_view chars);

// A style sheet without the rules whose selectors have more than
// PageBudget::kMaxSelectorPieces pieces. Calls rule with the selectors and the
// declarations of every rule kept, those inside at-rules included. Read as
// litehtml reads it once its comments are gone: a rule ends at the first '}'
// after its '{'; an at-rule at its ';' or at the '}' that closes its block,
// every brace between counted. A '}' that closes neither is no end to
// litehtml, which reads the text before it and the next rule's selector as
// one selector, and the rest of the sheet as its declarations: it goes, with
// the text before it.
std::string keptSheet(std::string_view sheet, const std::function<void(std::string_view, std::string_view)>& rule,
                      size_t* rulesLeft = nullptr, size_t* rulesDropped = nullptr);

// The part a selector ends on, which the element itself must match: its
// element name and its classes and ids, lowered.
struct Subject {
    std::string_view name;
    std::vector<std::string_view> words;
};

Subject subjectOf(std::string_view selector);

// Calls each with every selector of a comma-separated list, lowered.
void forEachSelector(std::string_view selectors, const std::function<void(std::string_view)>& each);

// Whether each answers true for one of the runs of CSS name characters of
// text, in order; each is not asked past the first that does.
template <class Each>
bool anyWord(std::string_view text, Each&& each)
{
    for (size_t i = 0; i < text.size();) {
        if (!isCssNameChar(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && isCssNameChar(text[end]))
            ++end;
        if (each(text.substr(i, end - i)))
            return true;
        i = end;
    }
    return false;
}

// The classes and ids of a start tag's attributes, lowered; loosely: any word
// of any attribute value.
std::set<std::string, std::less<>> wordsOf(std::string_view attributes);

std::string withoutComments(std::string_view text);

// A style sheet without its last comment when that is left open, as it
// runs to the sheet's end anyway: litehtml, taking comments out, loops
// forever on one that opens right after the sheet's first character.
std::string withoutOpenComment(std::string sheet);

} // namespace ui::page_budget
