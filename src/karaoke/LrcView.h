// The karaoke lyric view shown over the live room while an accompaniment
// plays: two lyric lines at a time (even lines left on the first row, odd
// lines right on the second), the current line coloured word by word as the
// song time advances, a row of countdown icons before the first sung line;
// the user drags it up and down. The player places it in a host view, sets
// the song time and asks it to redraw every 0.1 s, hides it while paused and
// removes it when the song ends. Main thread only.
#pragma once

#include "karaoke/LrcPainter.h"
#include "karaoke/LrcViewDelegate.h"
#include "karaoke/lyrics/LrcLine.h"
#include "platform/Font.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIView.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class LrcView : public ui::UIView {
public:
    // initWithFrame: a clear background.
    explicit LrcView(ui::Rect frame);
    std::string className() const override { return "LrcView"; }

    // Time-tagged lyric text, or lyric XML (which wins), read by dataInit.
    const std::optional<std::string>& soundLrcString() const { return m_soundLrcString; }
    void setSoundLrcString(std::optional<std::string> text) { m_soundLrcString = std::move(text); }
    const std::optional<std::string>& soundXmlString() const { return m_soundXmlString; }
    void setSoundXmlString(std::optional<std::string> xml) { m_soundXmlString = std::move(xml); }
    // NUL-terminated UTF-8 bytes; null forgets the XML.
    void setXmlString(const char* xml);
    const std::vector<LrcLine>& soundLrcData() const { return m_soundLrcData; }

    // Song time in milliseconds.
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double milliseconds) { m_currentTime = milliseconds; }
    // Time of the first sung line in milliseconds.
    double startSingTime() const { return m_startSingTime; }
    void setStartSingTime(double milliseconds) { m_startSingTime = milliseconds; }

    // Not owned; cleared by its owner before it goes.
    LrcViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(LrcViewDelegate* delegate) { m_delegate = delegate; }

    // Parses the lyric (the XML when set, else the text) and starts over.
    void dataInit();
    // Back to the first line at time 0, without parsing.
    void dataForStart();
    void dataReset();
    // Forgets what the partial redraws have drawn.
    void changeLrcPos();
    // Forgets the lines and both texts, and redraws.
    void clearLrcView();

    // Whether a word is being sung at t (ms): a line's last word counts for
    // at most 5000 ms from its start.
    bool hasLrc(double t) const;

    // The partial redraw: requests redraws of the countdown and of the strip
    // of the current line sung since the last call (setNeedsDisplayInRect).
    void refrashView();
    void setNeedsDisplayInRect(ui::Rect rect);
    // The rects requested since the last call, oldest first.
    std::vector<ui::Rect> takeRequestedRects();

    // A full redraw for the view's bounds, a partial one for any other rect.
    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, ui::Rect rect) override;
    void drawWith(LrcPainter& painter, ui::Rect rect);

    void touchesBegan(ui::Point p) override;
    void touchesMoved(ui::Point p) override;
    // Also subviews placed outside the view's bounds take touches.
    ui::UIView* hitTest(ui::Point p) override;

private:
    struct STRU_LINE_LAYOUT {
        platform::Font font;
        double textWidth = 0;
        ui::Point origin;
    };

    void resetDrawState();
    void setColors();
    bool inCountdown(double t) const;
    double countdownUnit() const;
    // Icons i = 0, 1, ... while i < count.
    void drawCountdown(LrcPainter& painter, double count);
    // The line current at t searched from where the last redraw left it (from
    // line 0 after a seek backwards); the delegate hears of a new line.
    std::optional<size_t> findCurrentLine(double t);
    STRU_LINE_LAYOUT layoutLine(size_t index) const;
    double sungWidth(const LrcLine& line, const platform::Font& font, double t) const;
    const ui::Color& singerColor(const LrcLine& line) const;
    std::optional<LrcTextShadow> textShadow() const;
    void drawLine(LrcPainter& painter, size_t index, double t);
    void drawFull(LrcPainter& painter);
    void drawPartial(LrcPainter& painter, ui::Rect rect);
    void prepareLine(size_t index, int64_t t);
    void drawBaseText(LrcPainter& painter, size_t index, const ui::Rect& clip);

    std::optional<std::string> m_soundLrcString;
    std::optional<std::string> m_soundXmlString;
    std::vector<LrcLine> m_soundLrcData;
    double m_currentTime = 0;
    double m_startSingTime = 0;
    LrcViewDelegate* m_delegate = nullptr;

    int32_t currentLineIndex = 0;
    double start_icon_H = 40;
    ui::UIImagePtr countDownIcon;
    ui::Point startLocation;
    ui::Color Color_Black;
    ui::Color Color_Blue;
    ui::Color Color_Green;
    ui::Color Color_Yellor;
    ui::Color Color_Pink;
    // The song time of the last redraw, this view's own.
    double m_lastRedrawTime = 0;

    // The partial redraw path.
    static constexpr size_t kFlaggedLines = 500;
    platform::Font m_DrawingFont;
    int32_t m_nBaseLineDrawPosX1 = 0;
    int32_t m_nBaseLineDrawPosY1 = 0;
    int32_t m_nBaseLineDrawPosX2 = 0;
    int32_t m_nBaseLineDrawPosY2 = 0;
    int32_t m_nCurrentLineDrawPosX = 0;
    int32_t m_nCurrentLineDrawPosY = 0;
    int32_t m_nLastClipos = 0;
    int32_t m_nClipSpeed = 4;
    std::array<bool, kFlaggedLines> m_bDraw{};
    std::array<bool, kFlaggedLines> m_bDraw2{};
    std::vector<ui::Rect> m_requestedRects;
};
