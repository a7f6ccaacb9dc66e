// The style sheet every page starts from, before its own: read by litehtml
// when it lays a page out, and by the page budget, which must know the
// elements it makes blocks as litehtml will.
#pragma once

namespace ui {

// What a browser gives every page before its own styles: which elements are
// blocks, the heading sizes, margins, links and lists. Elements whose text is
// never shown (head, script, style, title) are not displayed.
inline constexpr const char* kPageDefaultStyle = R"CSS(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6,
noframes, ol, p, ul, center, dir, hr, menu, pre, header, footer, nav, section, article, aside, main, figure
{ display: block; }
head, script, style, title, link, meta, noscript, template { display: none; }
body { margin: 8px; color: black; font-size: 16px; font-family: sans-serif; line-height: 1.2; }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: .75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: .83em 0; font-weight: bold; }
h4, h5, h6 { margin: 1.12em 0; font-weight: bold; }
p, blockquote, ul, ol, dl, fieldset, form, pre, figure { margin: 1em 0; }
b, strong, th { font-weight: bold; }
i, em, cite, var, address { font-style: italic; }
pre, code, kbd, samp, tt { font-family: monospace; }
pre { white-space: pre; }
ul, ol { padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
li { display: list-item; }
table { display: table; border-spacing: 2px; }
tr { display: table-row; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
td, th { display: table-cell; padding: 1px; }
img { display: inline-block; }
a { color: #0000ee; text-decoration: underline; }
center { text-align: center; }
hr { border: 1px inset gray; margin: .5em auto; }
br { display: block; }
)CSS";

} // namespace ui
