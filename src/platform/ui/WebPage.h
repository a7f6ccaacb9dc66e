// One HTML document laid out and drawn by litehtml on the kit's cairo and
// Pango text: parsed from a string with a base URL, laid out for a width,
// drawn at any offset, and asked which link a tap at a point follows. Every
// page goes through PageBudget::bounded before litehtml reads it, so that
// no page, however written, costs litehtml more than its bounds of time,
// stack and memory; a page whose style sheets litehtml still cannot read is
// read once more without them. Pictures are asked of the owner by absolute
// URL and handed back once loaded. Scripts never run: litehtml has no script
// engine, and script and style text is not shown. One thread at a time: the
// web view builds and lays pages out on a worker and draws them on the main
// thread.
#pragma once

#include "platform/ui/UIImage.h"
#include "platform/ui/UIKitBase.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

typedef struct _cairo cairo_t;

namespace ui {

class WebPage {
public:
    // Asked once per picture URL of the document.
    using ImageRequest = std::function<void(const std::string& url)>;

    WebPage(const std::string& html, const std::string& baseURL, ImageRequest requestImage);
    ~WebPage();
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    // The text of the document's title element; empty without one.
    const std::string& title() const;
    // The URL relative addresses resolve against.
    const std::string& baseURL() const;

    // Lays the document out for the width; answers its height.
    double layout(double width);
    double height() const;
    // Draws the laid-out document with its top-left at origin.
    void draw(cairo_t* cr, Point origin, Rect clip);

    // The absolute URL of the link under a point of the document (a tap there
    // follows it); empty when no link is there.
    std::string linkAt(Point p);

    // A picture the page asked for has come (nullptr: it will not).
    void setImage(const std::string& url, UIImagePtr image);

    // url made absolute against the base URL.
    std::string resolve(const std::string& url) const;

    class Container;

private:
    std::unique_ptr<Container> m_container;
};

} // namespace ui
