/*
 * Lays out, colours and paints two lyric lines and a countdown for the song time last set.
 * dataInit() turns the lyric text into lines and a singing start time; findCurrentLine() picks the
 * line for a time and keeps the search position that both drawing paths share. A rect equal to the
 * view's own size at the origin goes to drawFull(), which lays the lines out afresh. Other rects
 * go to drawPartial(), which relies on the font and positions refrashView() stored through
 * prepareLine(), so refrashView() has to run first. Touches drag the view vertically and can reach
 * subviews outside its bounds.
 */
#include "karaoke/LrcView.h"

#include "karaoke/lyrics/SongFileParser.h"
#include "platform/TextLayout.h"
#include "platform/ui/UIDrawing.h"

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>

using platform::TextLayout;
using platform::TextStyle;
using ui::Color;
using ui::Point;
using ui::Rect;

namespace {

// The lyric font, and the smallest system font a too-wide line steps down to.
const platform::Font kLyricFont{"Arial", {}, 20, true, 0};
constexpr double kLargestFallbackPoints = 20;
constexpr double kSmallestFallbackPoints = 12;
constexpr double kSideMargin = 10;
constexpr double kFirstRowTop = 10;
constexpr double kSecondRowTop = 10 + 8 + 18;
constexpr double kIconGap = 5;
constexpr double kIconTop = 10;
// The countdown shows while less than this remains before singing starts.
constexpr double kCountdownSpan = 4000;
// The partial redraws' countdown stops this long before singing starts.
constexpr double kPartialCountdownEnd = 200;
// A longer word is coloured over this time, not its whole length.
constexpr double kLongestColouring = 2000;
// A line's last word counts as sung for at most this long.
constexpr double kLastWordSung = 5000;
constexpr Color kNotStartedColor{0.27, 0.741, 0.914, 1};
// Rows of the first lines that partial redraws repaint.
constexpr double kBaseRowsHeight = 80;

double textWidth(const std::string& text, const platform::Font& font)
{
    try {
        return TextLayout::measure(text, TextStyle{font}).width;
    } catch (const platform::FontError&) {
        return 0;
    }
}

double lineHeight(const platform::Font& font)
{
    try {
        return TextLayout::lineHeight(font);
    } catch (const platform::FontError&) {
        return 0;
    }
}

// Clamping before the cast matters because converting a double outside the int32_t range is
// undefined; NaN would pass through the clamp and is caught first. 1234.9 gives 1234, and 1e12
// gives 2147483647.
int32_t wholeMilliseconds(double t)
{
    if (std::isnan(t))
        return 0;
    return int32_t(std::clamp(std::trunc(t), double(INT32_MIN), double(INT32_MAX)));
}

class CairoPainter : public LrcPainter {
public:
    explicit CairoPainter(cairo_t* cr) : m_cr(cr) {}

    void drawIcon(const ui::UIImage& icon, Point at) override
    {
        ui::drawImage(m_cr, icon, Rect(at.x, at.y, icon.size().width, icon.size().height));
    }

    void drawText(const std::string& text, const platform::Font& font, Point at, const Color& color,
                  const std::optional<Rect>& clip, const std::optional<LrcTextShadow>& shadow) override
    {
        cairo_save(m_cr);
        if (clip) {
            cairo_rectangle(m_cr, clip->x(), clip->y(), clip->width(), clip->height());
            cairo_clip(m_cr);
        }
        // A FontError is swallowed inside the save and restore pair, so the clip does not leak
        // into the next drawing call.
        try {
            if (shadow && shadow->color.alpha > 0)
                TextLayout::draw(m_cr, text, TextStyle{font},
                                 Point{at.x + shadow->offset.width, at.y + shadow->offset.height}, shadow->color);
            TextLayout::draw(m_cr, text, TextStyle{font}, at, color);
        } catch (const platform::FontError&) {
        }
        cairo_restore(m_cr);
    }

private:
    cairo_t* m_cr;
};

} // namespace

LrcView::LrcView(Rect frame) : UIView(frame)
{
    setBackgroundColor(ui::clearColor());
    setOpaque(false);
    countDownIcon = ui::UIImage::imageNamed("heart2");
    setColors();
}

void LrcView::setXmlString(const char* xml)
{
    m_soundXmlString = xml ? std::optional<std::string>(xml) : std::nullopt;
}

void LrcView::setColors()
{
    Color_Black = ui::clearColor();
    Color_Blue = ui::whiteColor();
    Color_Green = Color{1.0, 210.0 / 255, 0.4, 1};
    Color_Yellor = Color{0.95, 0.914, 0.27, 1};
    Color_Pink = Color{1.0, 210.0 / 255, 0.4, 1};
}

void LrcView::resetDrawState()
{
    m_bDraw.fill(false);
    m_bDraw2.fill(false);
    m_nBaseLineDrawPosX1 = m_nBaseLineDrawPosY1 = 0;
    m_nBaseLineDrawPosX2 = m_nBaseLineDrawPosY2 = 0;
}

void LrcView::dataInit()
{
    m_lastRedrawTime = 0;
    m_soundLrcData.clear();
    SongFileParser& parser = SongFileParser::getInstance();
    // XML that fails to parse leaves no lines; the plain text is not tried instead.
    if (m_soundXmlString)
        m_soundLrcData = parser.parseXml(*m_soundXmlString).value_or(std::vector<LrcLine>{});
    else if (m_soundLrcString)
        m_soundLrcData = parser.parseLrc(*m_soundLrcString);
    m_startSingTime = parser.startSingTime();
    currentLineIndex = 0;
    setColors();
    resetDrawState();
}

// The parsed lines and m_startSingTime stay, so a song can start again without dataInit().
void LrcView::dataForStart()
{
    currentLineIndex = 0;
    m_currentTime = 0;
    resetDrawState();
}

void LrcView::dataReset()
{
    dataForStart();
}

void LrcView::changeLrcPos()
{
    resetDrawState();
}

void LrcView::clearLrcView()
{
    m_soundLrcData.clear();
    m_soundLrcString.reset();
    m_soundXmlString.reset();
    setNeedsDisplay();
}

bool LrcView::hasLrc(double t) const
{
    for (size_t i = size_t(currentLineIndex); i < m_soundLrcData.size(); ++i) {
        const LrcLine& line = m_soundLrcData[i];
        if (!(line.starttime < t && t < line.starttime + line.lasttime))
            continue;
        for (size_t j = 0; j < line.wordArray.size(); ++j) {
            const LrcWord& word = line.wordArray[j];
            const double start = line.starttime + word.starttime;
            // Both ends are exclusive. A last word starting at 10000 and lasting 8000 counts at
            // 14000 but not at 15001, more than 5000 past its start.
            if (start < t && t < start + word.lasttime)
                return !(j + 1 == line.wordArray.size() && t - start > kLastWordSung);
        }
        return false;
    }
    return false;
}

// For a start time of 10000 this holds from just after 6000 until just before 10000. It implies a
// start time above 0, so drawFull() does not divide by a zero countdownUnit().
bool LrcView::inCountdown(double t) const
{
    return t >= 0 && t < m_startSingTime && m_startSingTime - t < kCountdownSpan;
}

// When singing starts within 4000 ms, the time there is gets split into four: a start at 2000
// gives units of 500.
double LrcView::countdownUnit() const
{
    return m_startSingTime > kCountdownSpan ? 1000 : m_startSingTime * 0.25;
}

void LrcView::drawCountdown(LrcPainter& painter, double count)
{
    if (!countDownIcon)
        return;
    const double step = countDownIcon->size().width + kIconGap;
    // Icons past the view's right edge would not show.
    for (int i = 0; i < count && kSideMargin + i * step < bounds().width(); ++i)
        painter.drawIcon(*countDownIcon, Point{kSideMargin + i * step, kIconTop});
}

std::optional<size_t> LrcView::findCurrentLine(double t)
{
    const size_t from = m_lastRedrawTime > t ? 0 : size_t(currentLineIndex);
    m_lastRedrawTime = t;
    if (t <= m_startSingTime)
        return std::nullopt;
    for (size_t i = from; i < m_soundLrcData.size(); ++i) {
        const LrcLine& line = m_soundLrcData[i];
        if (line.starttime < t && t < line.starttime + line.lasttime) {
            if (int64_t(i) > currentLineIndex && m_delegate)
                m_delegate->lineStart(int32_t(i), wholeMilliseconds(line.starttime));
            currentLineIndex = int32_t(i);
            return i;
        }
    }
    // In a gap between lines currentLineIndex keeps the last line found.
    return std::nullopt;
}

LrcView::STRU_LINE_LAYOUT LrcView::layoutLine(size_t index) const
{
    const LrcLine& line = m_soundLrcData[index];
    STRU_LINE_LAYOUT layout{kLyricFont, textWidth(line.lineText, kLyricFont), {}};
    const double room = bounds().width() - 2 * kSideMargin;
    if (layout.textWidth > room) {
        // Tries 20, 19 and so on down to 12 points and stops at the first size that fits; a line
        // too wide even at 12 keeps that size and overruns.
        for (double points = kLargestFallbackPoints; points >= kSmallestFallbackPoints; --points) {
            layout.font = platform::Font::systemFont(points);
            layout.textWidth = textWidth(line.lineText, layout.font);
            if (layout.textWidth <= room)
                break;
        }
    }
    layout.origin = index % 2 == 0
                        ? Point{kSideMargin, start_icon_H + kFirstRowTop}
                        : Point{bounds().width() - layout.textWidth - kSideMargin, start_icon_H + kSecondRowTop};
    return layout;
}

// Adds the full width of each finished word and a share of the one being sung, then stops, so
// words must be in time order. For a line at 10000 with a word 40 wide over 0 to 500 and one 60
// wide over 500 to 1500, t = 11000 gives 40 + 60 x 500 / 1000 = 70.
double LrcView::sungWidth(const LrcLine& line, const platform::Font& font, double t) const
{
    double width = 0;
    for (const LrcWord& word : line.wordArray) {
        const double start = line.starttime + word.starttime;
        const double wordWidth = textWidth(word.word, font);
        if (start + word.lasttime < t) {
            width += wordWidth;
            continue;
        }
        if (t >= start) {
            // A word lasting 6000 is half coloured after 1000 and fully after 2000. One of length
            // 0 takes its full width, which avoids dividing by zero.
            if (word.lasttime > kLongestColouring)
                width += wordWidth * std::min((t - start) / kLongestColouring, 1.0);
            else if (word.lasttime > 0)
                width += wordWidth * (t - start) / word.lasttime;
            else
                width += wordWidth;
        }
        break;
    }
    return width;
}

const Color& LrcView::singerColor(const LrcLine& line) const
{
    switch (line.singerType) {
    case 2:
        return Color_Pink;
    case 0:
        return Color_Yellor;
    default:
        return Color_Blue;
    }
}

std::optional<LrcTextShadow> LrcView::textShadow() const
{
    return LrcTextShadow{ui::Size{0, 1}, 1, Color_Black};
}

void LrcView::drawLine(LrcPainter& painter, size_t index, double t)
{
    const LrcLine& line = m_soundLrcData[index];
    const STRU_LINE_LAYOUT layout = layoutLine(index);
    const Point at = layout.origin;
    const double height = bounds().height();
    if (t > line.starttime) {
        const double sung = sungWidth(line, layout.font, t);
        // The two clipped copies meet at at.x + sung: with at.x = 10 and sung = 70 in a view 320
        // wide, the sung colour covers 10 to 80 and the singer's colour 80 to 320.
        painter.drawText(line.lineText, layout.font, at, Color_Green, Rect(at.x, 0, sung, height), textShadow());
        painter.drawText(line.lineText, layout.font, at, singerColor(line),
                         Rect(at.x + sung, 0, bounds().width() - at.x - sung, height), textShadow());
    } else {
        // The three copies are painted bottom to top, so the singer's colour ends up over the
        // other two.
        painter.drawText(line.lineText, layout.font, Point{at.x, at.y + 1}, ui::blackColor(), std::nullopt,
                         std::nullopt);
        painter.drawText(line.lineText, layout.font, at, kNotStartedColor, std::nullopt, std::nullopt);
        painter.drawText(line.lineText, layout.font, at, singerColor(line), std::nullopt, textShadow());
    }
}

void LrcView::drawFull(LrcPainter& painter)
{
    const double t = m_currentTime;
    // With a start at 10000 and t = 7500 this gives 2500 / 1000 + 1 = 3.5, cut to 3 icons.
    if (inCountdown(t))
        drawCountdown(painter, std::trunc((m_startSingTime - t) / countdownUnit() + 1));
    if (m_soundLrcData.empty())
        return;
    if (t <= m_startSingTime) {
        findCurrentLine(t);
        drawLine(painter, 0, t);
        if (m_soundLrcData.size() >= 2)
            drawLine(painter, 1, t);
        return;
    }
    if (const auto index = findCurrentLine(t)) {
        drawLine(painter, *index, t);
        if (*index + 1 < m_soundLrcData.size())
            drawLine(painter, *index + 1, t);
    }
}

void LrcView::setNeedsDisplayInRect(Rect rect)
{
    m_requestedRects.push_back(rect);
    setNeedsDisplay();
}

std::vector<Rect> LrcView::takeRequestedRects()
{
    return std::exchange(m_requestedRects, {});
}

// Stores the font and whole-point positions that drawPartial() uses, then requests the newly sung
// strip of a started line, or the base rows for one still to come.
void LrcView::prepareLine(size_t index, int64_t t)
{
    const LrcLine& line = m_soundLrcData[index];
    const STRU_LINE_LAYOUT layout = layoutLine(index);
    m_DrawingFont = layout.font;
    const int32_t x = int32_t(layout.origin.x);
    const int32_t y = int32_t(layout.origin.y);
    if (index % 2 == 0) {
        m_nBaseLineDrawPosX1 = x;
        m_nBaseLineDrawPosY1 = y;
    } else {
        m_nBaseLineDrawPosX2 = x;
        m_nBaseLineDrawPosY2 = y;
    }
    const double screenWidth = ui::mainScreenBounds().width();
    if (double(t) > line.starttime) {
        m_nCurrentLineDrawPosX = x;
        m_nCurrentLineDrawPosY = y;
        const int32_t sung = int32_t(sungWidth(line, layout.font, double(t)));
        const int32_t drawn = m_nLastClipos;
        // With x = 10, drawn = 30 and sung = 36, the strip starts at 40 and is 6 wide. When sung
        // falls below drawn, as when a new line begins, the strip starts at x again.
        const int32_t stripX = sung < drawn ? x : x + drawn;
        const int32_t stripWidth = sung < drawn ? sung : sung - drawn;
        // Strips narrower than m_nClipSpeed wait and add up, since m_nLastClipos moves only on a
        // request. The test for the full width lets a line's last points through however few they
        // are.
        if (stripWidth >= m_nClipSpeed || stripWidth < 0 || sung == int32_t(layout.textWidth)) {
            const double height = lineHeight(layout.font);
            setNeedsDisplayInRect(index == 0 ? Rect(stripX, 0, stripWidth, y + height)
                                             : Rect(stripX, y, stripWidth, height));
            m_nLastClipos = sung;
        }
    } else if (index >= kFlaggedLines) {
        // Lines from kFlaggedLines on have no flag, so they request the base rows at each call
        // instead of once until resetDrawState().
        setNeedsDisplayInRect(Rect(0, 0, screenWidth, kBaseRowsHeight));
    } else if (!m_bDraw[index]) {
        m_bDraw[index] = true;
        setNeedsDisplayInRect(Rect(0, 0, screenWidth, kBaseRowsHeight));
    }
}

void LrcView::refrashView()
{
    const double t = m_currentTime;
    if (inCountdown(t)) {
        const ui::Size icon = countDownIcon ? countDownIcon->size() : ui::Size{};
        // drawPartial() recognizes the countdown by this exact origin, so the two have to change
        // together. The width holds four icons with their gaps.
        setNeedsDisplayInRect(Rect(kSideMargin, kIconTop, (icon.width + kIconGap) * 4, icon.height));
    }
    if (m_soundLrcData.empty())
        return;
    const int64_t whole = wholeMilliseconds(t);
    const auto index = findCurrentLine(double(whole));
    if (double(whole) <= m_startSingTime) {
        prepareLine(0, whole);
        if (m_soundLrcData.size() >= 2)
            prepareLine(1, whole);
    } else if (index) {
        prepareLine(*index, whole);
        if (*index + 1 < m_soundLrcData.size())
            prepareLine(*index + 1, whole);
    }
}

// A flagged line is drawn once and then skipped until resetDrawState(). The position is the one
// prepareLine() stored for the line's row.
void LrcView::drawBaseText(LrcPainter& painter, size_t index, const Rect& clip)
{
    if (index < kFlaggedLines) {
        if (m_bDraw2[index])
            return;
        m_bDraw2[index] = true;
    }
    const Point at = index % 2 == 0 ? Point{double(m_nBaseLineDrawPosX1), double(m_nBaseLineDrawPosY1)}
                                    : Point{double(m_nBaseLineDrawPosX2), double(m_nBaseLineDrawPosY2)};
    const LrcLine& line = m_soundLrcData[index];
    painter.drawText(line.lineText, m_DrawingFont, at, singerColor(line), clip, textShadow());
}

void LrcView::drawPartial(LrcPainter& painter, Rect rect)
{
    const double t = m_currentTime;
    if (rect.origin == Point{kSideMargin, kIconTop}) {
        const double unit = countdownUnit();
        // The count is not cut here: 1500 left in units of 1000 gives 2.5 and three icons. The
        // unit check guards against a start time of 0.
        if (m_startSingTime - t > kPartialCountdownEnd && unit > 0)
            drawCountdown(painter, (m_startSingTime - t) / unit + 1);
        return;
    }
    if (m_soundLrcData.empty())
        return;
    const auto index = findCurrentLine(t);
    if (t > m_startSingTime) {
        if (!index)
            return;
        drawBaseText(painter, *index, rect);
        if (*index + 1 < m_soundLrcData.size())
            drawBaseText(painter, *index + 1, rect);
        painter.drawText(m_soundLrcData[*index].lineText, m_DrawingFont,
                         Point{double(m_nCurrentLineDrawPosX), double(m_nCurrentLineDrawPosY)}, Color_Blue, rect,
                         std::nullopt);
    } else {
        drawBaseText(painter, 0, rect);
        if (m_soundLrcData.size() >= 2)
            drawBaseText(painter, 1, rect);
    }
}

void LrcView::drawWith(LrcPainter& painter, Rect rect)
{
    if (rect == Rect(0, 0, frame().width(), frame().height()))
        drawFull(painter);
    else
        drawPartial(painter, rect);
}

void LrcView::drawRect(cairo_t* cr, Rect rect)
{
    CairoPainter painter(cr);
    drawWith(painter, rect);
}

void LrcView::touchesBegan(Point p)
{
    startLocation = p;
    if (UIView* parent = superview())
        parent->bringSubviewToFront(this);
    // A copy: a subview may rearrange its siblings when it is touched.
    const auto children = subviews();
    // Children with exclusive touch get the point in their own coordinates, whether or not it lies
    // inside them.
    for (const auto& child : children)
        if (child->isExclusiveTouch())
            child->touchesBegan(convertPointTo(p, child.get()));
}

// Only the height follows the finger; x is set to half the view's own width. For a view 100 high
// on a screen 568 high the centre stays between 100 and 468. If the limits cross, the outer
// std::max makes lowest win.
void LrcView::touchesMoved(Point p)
{
    const double halfHeight = bounds().midY();
    const double lowest = halfHeight + 50;
    const double highest = ui::mainScreenBounds().height() - (halfHeight + 50);
    const double y = std::max(lowest, std::min(center().y + (p.y - startLocation.y), highest));
    setCenter(Point{bounds().midX(), y});
}

ui::UIView* LrcView::hitTest(Point p)
{
    // Checked here as well because the search below runs when UIView::hitTest() finds nothing;
    // without this a hidden or disabled view would still take touches through its subviews.
    if (isHidden() || !isUserInteractionEnabled() || alpha() < 0.01)
        return nullptr;
    if (UIView* hit = UIView::hitTest(p))
        return hit;
    const auto& children = subviews();
    // Goes from the last subview to the first, so the later of two overlapping ones wins. The
    // direct child is returned, not a view nested in it.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const Point local = (*it)->convertPointFrom(p, this);
        if ((*it)->bounds().contains(local))
            return it->get();
    }
    return nullptr;
}
