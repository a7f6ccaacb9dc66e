/*
 * Collects the declarations of a page that define or use custom properties, works out what each
 * could grow to, and writes the page again without those that cost too much. Sheets and style
 * attributes are recorded as blocks with their place in the page, elements only as counts of names
 * and words. bounded then judges the declarations from last to first and copies the page around
 * the pieces that go. Blocks have to be added in page order, and every element before bounded is
 * called, which is meant for one call: the spent budgets and cached costs stay in the object.
 */
#include "platform/ui/page_budget/VarBounds.h"

#include "platform/Log.h"
#include "platform/ui/page_budget/MarkupReading.h"
#include "platform/ui/page_budget/SheetReading.h"

#include <optional>
#include <utility>

namespace ui::page_budget {

namespace {

// litehtml's trim: these four characters, and nothing when all are.
std::string_view litehtmlTrimmed(std::string_view text)
{
    constexpr std::string_view kSpaces = " \n\r\t";
    const size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos)
        return text;
    return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

// The pieces of text between delimiters, as litehtml's split_string finds
// them: a quote runs to the same quote, or to the end when none closes it.
// Empty pieces are kept, so the positions tell where each one stands.
std::vector<std::pair<size_t, size_t>> litehtmlPieces(std::string_view text, char delimiter, std::string_view quotes)
{
    std::vector<std::pair<size_t, size_t>> pieces;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A delimiter inside quotes does not split: a;"b;c";d gives the ranges 0-1, 2-7 and 8-9.
        if (quotes.find(c) != std::string_view::npos) {
            const size_t close = text.find(c, i + 1);
            i = close == std::string_view::npos ? text.size() : close + 1;
            continue;
        }
        if (c == delimiter) {
            pieces.emplace_back(start, i);
            start = i + 1;
        }
        ++i;
    }
    pieces.emplace_back(start, text.size());
    return pieces;
}

// A declaration's name and the value litehtml keeps of it; no name when
// litehtml reads none.
struct ReadDeclaration {
    std::string name;
    std::string value;
};

ReadDeclaration readDeclaration(std::string_view piece)
{
    const size_t colon = piece.find(':');
    if (colon == std::string_view::npos)
        return {};
    const std::string name = lowered(litehtmlTrimmed(piece.substr(0, colon)));
    const std::string_view value = litehtmlTrimmed(piece.substr(colon + 1));
    // A value of white space alone is not empty here, as litehtmlTrimmed gives such text back
    // whole: "--a: " is read with the value " ".
    if (name.empty() || value.empty())
        return {};
    // The first piece that is not empty, when a '!' makes more than one.
    std::vector<std::string_view> parts;
    for (const auto& [from, to] : litehtmlPieces(value, '!', "\""))
        if (to > from)
            parts.push_back(value.substr(from, to - from));
    // "red !important" has two pieces that are not empty and keeps "red"; "red!" has one and is
    // kept whole, its '!' included.
    if (parts.size() > 1)
        return {name, std::string(litehtmlTrimmed(parts.front()))};
    return {name, std::string(value)};
}

// A "var(" of a value: the name litehtml looks up, and where the text after
// its ')' starts; closed is false when no ')' follows.
struct VarReference {
    std::string name;
    size_t after = 0;
    bool closed = false;
};

std::vector<VarReference> varReferences(std::string_view value)
{
    std::vector<VarReference> references;
    // The search goes on right after each start, not after its ')', so nested references are
    // listed too: "var(--a, var(--b))" gives the names "--a, var(--b" and "--b", both closed by
    // the first ')'.
    for (size_t at = value.find("var("); at != std::string_view::npos; at = value.find("var(", at + 1)) {
        const size_t close = value.find(')', at + 4);
        // With no ')' after this one there is none after a later one either, so an unclosed
        // reference is the last of the list.
        if (close == std::string_view::npos) {
            references.push_back({});
            break;
        }
        references.push_back({std::string(litehtmlTrimmed(value.substr(at + 4, close - at - 4))), close + 1, true});
    }
    return references;
}

bool endsInReferenceStart(std::string_view value)
{
    return value.ends_with('v') || value.ends_with("va") || value.ends_with("var");
}

bool startsAReferenceEnd(std::string_view text)
{
    // Tested apart from endsInReferenceStart, and any end counts with any start: "v" before "(" is
    // taken for a match though it only makes "v(".
    return text.starts_with('(') || text.starts_with("r(") || text.starts_with("ar(");
}

} // namespace

void VarBounds::addSheet(size_t offset, std::string_view sheet)
{
    char preludeFirst = 0; // the first character, not a space, since the last rule or block
    size_t preludeStart = 0; // and where it stands
    for (size_t i = 0; i < sheet.size(); ++i) {
        if (sheet.compare(i, 2, "/*") == 0) {
            const size_t close = sheet.find("*/", i + 2);
            i = close == std::string_view::npos ? sheet.size() : close + 1;
            continue;
        }
        const char c = sheet[i];
        // The '{' of an at-rule only ends its prelude, so the rules inside are read like any
        // others: in "@media print{.a{--x:1}}" the block recorded is "--x:1" with the selector
        // ".a". A ';' ends an at-rule such as an import, but stays part of any other prelude.
        if (c == '}' || ((c == '{' || c == ';') && preludeFirst == '@')) {
            preludeFirst = 0;
            continue;
        }
        if (c != '{') {
            if (preludeFirst == 0 && !isHtmlSpace(c)) {
                preludeFirst = c;
                preludeStart = i;
            }
            continue;
        }
        const size_t close = findOutsideComments(sheet, i + 1, "}");
        const size_t end = close == std::string_view::npos ? sheet.size() : close;
        const std::string selectors =
            preludeFirst == 0 ? std::string() : withoutComments(sheet.substr(preludeStart, i - preludeStart));
        // The text recorded has no comments, while the length is that of the block as written:
        // when bounded rewrites a block, its comments go with the dropped pieces.
        addBlock(offset + i + 1, withoutComments(sheet.substr(i + 1, end - i - 1)), end - i - 1, false,
                 selectors);
        i = end;
        preludeFirst = 0;
    }
}

void VarBounds::addStyleAttributes(size_t offset, std::string_view tag)
{
    const std::string lowerTag = lowered(tag);
    if (lowerTag.find("style") == std::string::npos)
        return;
    size_t i = 0;
    while (i < tag.size()) {
        if (!isNameChar(tag[i])) {
            ++i;
            continue;
        }
        const size_t nameStart = i;
        const size_t nameEnd = attributeNameEnd(tag, i);
        size_t j = nameEnd;
        while (j < tag.size() && isHtmlSpace(tag[j]))
            ++j;
        if (j >= tag.size() || tag[j] != '=') {
            i = nameEnd;
            continue;
        }
        const auto [valueStart, valueEnd, after] = attributeValueAfterEquals(tag, j + 1);
        // The positions found in tag are used in lowerTag, which holds as long as lowering keeps
        // each character in its place.
        if (std::string_view(lowerTag).substr(nameStart, nameEnd - nameStart) == "style") {
            const std::string_view written = tag.substr(valueStart, valueEnd - valueStart);
            // Without a '&' the value litehtml reads is the value written, so single pieces can be
            // cut out of it.
            if (written.find('&') == std::string_view::npos) {
                addBlock(offset + valueStart, std::string(written), written.size());
            } else {
                // Written again, the value could come out longer: the
                // attribute goes whole when something in it goes.
                addBlock(offset + nameStart, parsedValue(tag.substr(nameStart, after - nameStart)),
                         after - nameStart, true);
            }
        }
        // Going on after the value keeps its words from being taken for attributes, as in
        // title="style=x".
        i = after;
    }
}

void VarBounds::addElement(const std::string& name, std::string_view attributes)
{
    ++m_elements;
    ++m_namesBorne[name];
    // wordsOf returns a set, so a word repeated in one tag counts once for that element.
    for (const auto& word : wordsOf(attributes))
        ++m_wordsBorne[word];
}

std::string VarBounds::bounded(std::string page)
{
    if (m_declarations.empty())
        return page;
    decide();
    std::string out;
    out.reserve(page.size());
    size_t copied = 0;
    size_t next = 0; // the first declaration of the block
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        const Block& block = m_blocks[b];
        size_t last = next;
        bool anyDropped = false;
        while (last < m_declarations.size() && m_declarations[last].block == b) {
            anyDropped = anyDropped || !m_declarations[last].kept;
            ++last;
        }
        // Offsets must rise and blocks must not overlap, or the length copied here would wrap
        // below zero. A block that would run past the end of the page is left as it stands.
        if (anyDropped && block.offset + block.length <= page.size()) {
            out.append(page, copied, block.offset - copied);
            if (!block.goesWhole) {
                // A piece that goes leaves its ';' and the white space
                // around it.
                size_t from = 0;
                for (size_t d = next; d < last; ++d) {
                    const Declaration& declaration = m_declarations[d];
                    if (declaration.kept)
                        continue;
                    const std::string_view piece =
                        std::string_view(block.text).substr(declaration.begin, declaration.end - declaration.begin);
                    const size_t leading = piece.size() - trimmedStart(piece).size();
                    const size_t trailing = piece.size() - trimmedEnd(piece).size();
                    // Taking --b out of " --a:1; --b:2; " copies the text up to position 8, goes
                    // on from 13 and leaves " --a:1; ; ".
                    out.append(block.text, from, declaration.begin + leading - from);
                    from = declaration.end - trailing;
                }
                out.append(block.text, from);
            }
            copied = block.offset + block.length;
        }
        next = last;
    }
    out.append(page, copied);
    return out;
}

void VarBounds::addBlock(size_t offset, std::string text, size_t length, bool goesWhole,
                         std::optional<std::string> selectors)
{
    if (text.find("var(") == std::string::npos && text.find("--") == std::string::npos)
        return;
    const size_t index = m_blocks.size();
    for (const auto& [from, to] : litehtmlPieces(text, ';', "\"'")) {
        ReadDeclaration read = readDeclaration(std::string_view(text).substr(from, to - from));
        if (read.name.empty())
            continue;
        // Declarations that neither define a custom property nor refer to one are not recorded, so
        // they cannot be dropped one by one; they go only with an attribute that goes whole.
        if (read.value.find("var(") == std::string::npos && !read.name.starts_with("--"))
            continue;
        m_byName[read.name].push_back(m_declarations.size());
        m_declarations.push_back({index, from, to, std::move(read.name), std::move(read.value)});
    }
    // Added even when no declaration of it was recorded, and only after the loop: the index taken
    // above is the place it gets here.
    m_blocks.push_back({offset, length, std::move(text), goesWhole, std::move(selectors)});
}

VarBounds::Cost VarBounds::nameCost(const std::string& name, size_t links)
{
    if (const auto known = m_costs.find(name); known != m_costs.end())
        return known->second;
    const auto declared = m_byName.find(name);
    if (declared == m_byName.end())
        return {}; // litehtml finds nothing and stops
    // m_following holds the names on the path being followed, so a failed insert means a cycle.
    // The length is tested first: a name refused for it is never inserted and needs no erasing.
    if (links >= kMaxLinks || !m_following.insert(name).second)
        return {kUnbounded, kUnbounded, true}; // a name that refers to itself
    Cost cost;
    // Each figure is the largest over all declarations of the name, so the bytes may come from one
    // and the replacements from another. Declarations already dropped count as well.
    for (const size_t d : declared->second) {
        const Cost one = valueCost(m_declarations[d].value, links + 1);
        cost.bytes = std::max(cost.bytes, one.bytes);
        cost.substitutions = std::max(cost.substitutions, one.substitutions);
        cost.endsInStart = cost.endsInStart || one.endsInStart;
    }
    m_following.erase(name);
    m_costs.emplace(name, cost);
    return cost;
}

VarBounds::Cost VarBounds::valueCost(std::string_view value, size_t links)
{
    // The count starts from the whole value, references included, so it lies above the real size.
    // With --a:xx, "var(--a) var(--a)" costs 17 + 2 + 2 = 21 bytes and 2 replacements; a name
    // holding that, used twice the same way, costs 17 + 21 + 21 = 59 bytes and 6 replacements.
    Cost cost{value.size(), 0, endsInReferenceStart(value)};
    for (const VarReference& reference : varReferences(value)) {
        if (!reference.closed)
            break;
        const Cost inPlace = nameCost(reference.name, links);
        cost.bytes = sum(cost.bytes, inPlace.bytes);
        cost.substitutions = sum(cost.substitutions, sum(inPlace.substitutions, 1));
        // Only a reference that closes the value can hand on how its own text ends.
        if (reference.after == value.size())
            cost.endsInStart = cost.endsInStart || inPlace.endsInStart;
    }
    return cost;
}

bool VarBounds::goes(const Declaration& declaration)
{
    const std::vector<VarReference> references = varReferences(declaration.value);
    if (references.empty())
        return false;
    for (const VarReference& reference : references) {
        if (!reference.closed || !reference.name.starts_with("--"))
            return true;
        if (startsAReferenceEnd(std::string_view(declaration.value).substr(reference.after)) &&
            nameCost(reference.name, 0).endsInStart)
            return true;
    }
    const Cost cost = valueCost(declaration.value, 0);
    if (cost.bytes > PageBudget::kMaxVarBytes || cost.substitutions > PageBudget::kMaxVarSubstitutions)
        return true;
    // A rule that applies to no element of the page is never put in
    // place: it spends nothing of the page's budgets.
    const size_t reached = reach(declaration.block);
    if (reached == 0)
        return false;
    // The division tests for overflow before the product is made; reached is not zero by now.
    const size_t work = cost.bytes >= kUnbounded / reached ? kUnbounded : cost.bytes * reached;
    // One that does not fit spends nothing, so a smaller declaration earlier in the page may still
    // be kept.
    if (m_pageBytes + cost.bytes > m_budget.pageVarBytes || m_work + work > m_budget.varWork) {
        if (!m_spentLogged)
            VLOG_INFO("the page's custom properties passed their budget: declarations dropped from the last "
                      "kept back");
        m_spentLogged = true;
        return true;
    }
    m_pageBytes += cost.bytes;
    m_work += work;
    return false;
}

size_t VarBounds::reach(size_t block)
{
    const auto& selectors = m_blocks[block].selectors;
    if (!selectors)
        return 1;
    const size_t all = m_elements + 3; // with the html, head and body litehtml adds
    size_t reached = 0;
    bool any = false;
    forEachSelector(*selectors, [&](std::string_view selector) {
        any = true;
        if (selector == ":root" || selector == "html") {
            reached += 1;
            return;
        }
        const Subject subject = subjectOf(selector);
        if (!subject.words.empty()) {
            // An element must bear all the words, so the rarest one bounds the count: with 40
            // elements bearing one class and 3 the other, at most 3 match both.
            size_t fewest = all;
            for (const std::string_view word : subject.words) {
                const auto borne = m_wordsBorne.find(word);
                fewest = std::min(fewest, borne == m_wordsBorne.end() ? size_t(0) : borne->second);
            }
            reached += fewest;
        } else if (!subject.name.empty()) {
            const auto borne = m_namesBorne.find(subject.name);
            const bool added = subject.name == "html" || subject.name == "head" || subject.name == "body";
            reached += (borne == m_namesBorne.end() ? 0 : borne->second) + (added ? 1 : 0);
        } else {
            reached += all;
        }
    });
    // Selectors of one list may meet the same elements, so their sum is capped: with 10 elements
    // all is 13, and "p, *" with 4 paragraphs gives 4 + 13 = 17, cut to 13.
    return any ? std::min(reached, all) : all;
}

void VarBounds::decide()
{
    // The test comes before the decrement, so the first declaration is judged too and the unsigned
    // index never wraps inside the loop.
    for (size_t d = m_declarations.size(); d-- > 0;)
        m_declarations[d].kept = !goes(m_declarations[d]);
}

} // namespace ui::page_budget
