// The demo world's image host: a JPEG picture for each room, each user's two
// avatar sizes and each banner, and each gift's still and moving picture,
// drawn with cairo and Pango the first time they are asked for and kept: an
// avatar is the user's initial on a colour taken from the id, a room's cover
// a gradient with its title, a banner the same with its announcement, a gift
// its glyph, so a client shows pictures a
// person and a test can tell apart from a placeholder and from each other.
#include "peers/ServiceRoutes.h"

#include <cairo.h>
#include <gif_lib.h>
#include <pango/pangocairo.h>
#include <png.h>
#include <turbojpeg.h>

#include <cctype>
#include <cinttypes>
#include <cstring>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace peers {

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// A saturated colour picked by the id, stable across runs.
Rgb colourOf(int64_t id)
{
    const double hue = double((uint64_t(id) * 2654435761u) % 360);
    const double x = 1 - std::fabs(std::fmod(hue / 60, 2) - 1);
    double r = 0, g = 0, b = 0;
    switch (int(hue / 60)) {
    case 0: r = 1, g = x; break;
    case 1: r = x, g = 1; break;
    case 2: g = 1, b = x; break;
    case 3: g = x, b = 1; break;
    case 4: r = x, b = 1; break;
    default: r = 1, b = x; break;
    }
    auto level = [](double v) { return uint8_t(60 + v * 160); };
    return {level(r), level(g), level(b)};
}

// What a picture shows besides its colour.
struct Look {
    enum Kind { Avatar, Cover, Plain } kind = Plain;
    std::string text{};  // the initial or the title
};

void setRgb(cairo_t* cr, Rgb c, double shade = 1, double alpha = 1)
{
    cairo_set_source_rgba(cr, c.r * shade / 255, c.g * shade / 255, c.b * shade / 255, alpha);
}

// Draws `text` centred on (cx, cy) in `font`, wrapped to `width` when given.
void centredText(cairo_t* cr, const std::string& text, const char* font, double px, double cx, double cy,
                 double width = -1)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_from_string(font);
    pango_font_description_set_absolute_size(desc, px * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, text.c_str(), -1);
    if (width > 0) {
        pango_layout_set_width(layout, int(width * PANGO_SCALE));
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    PangoRectangle ink{}, logical{};
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    cairo_move_to(cr, cx - ink.x - ink.width / 2.0, cy - ink.y - ink.height / 2.0);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
}

// The first character of a name, a Latin letter in capitals.
std::string initialOf(const std::string& name)
{
    if (name.empty())
        return "?";
    const unsigned char lead = static_cast<unsigned char>(name[0]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::string first = name.substr(0, std::min(length, name.size()));
    if (length == 1)
        first[0] = char(std::toupper(lead));
    return first;
}

std::string drawJpeg(int64_t id, int width, int height, const Look& look = {})
{
    const Rgb base = colourOf(id);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    if (look.kind == Look::Cover) {
        // A diagonal blend from the room's colour to a darker neighbour, the
        // title in white over a soft band.
        const Rgb other = colourOf(id * 7 + 3);
        cairo_pattern_t* blend = cairo_pattern_create_linear(0, 0, width, height);
        cairo_pattern_add_color_stop_rgb(blend, 0, base.r / 255.0, base.g / 255.0, base.b / 255.0);
        cairo_pattern_add_color_stop_rgb(blend, 1, other.r / 400.0, other.g / 400.0, other.b / 400.0);
        cairo_set_source(cr, blend);
        cairo_paint(cr);
        cairo_pattern_destroy(blend);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
        cairo_rectangle(cr, 0, height * 0.36, width, height * 0.28);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        centredText(cr, look.text, "WenQuanYi Micro Hei Bold", height * 0.12, width / 2.0, height / 2.0, width * 0.9);
    } else if (look.kind == Look::Avatar) {
        setRgb(cr, base);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        centredText(cr, initialOf(look.text), "WenQuanYi Micro Hei Bold", height * 0.5, width / 2.0, height / 2.0);
    } else {
        setRgb(cr, base);
        cairo_paint(cr);
        cairo_arc(cr, width / 2.0, height / 2.0, std::min(width, height) / 4.0, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 245 / 255.0, 245 / 255.0, 245 / 255.0);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // cairo's RGB24 is a 32-bit word per pixel, the colour in its low bytes.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t word;
            std::memcpy(&word, data + size_t(y) * stride + size_t(x) * 4, 4);
            uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(word >> 16), p[1] = uint8_t(word >> 8), p[2] = uint8_t(word);
        }
    cairo_surface_destroy(surface);
    tjhandle encoder = tjInitCompress();
    if (!encoder)
        return {};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(encoder, pixels.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 85,
                                   TJFLAG_ACCURATEDCT);
    std::string bytes = failed ? std::string() : std::string(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(encoder);
    return bytes;
}

// Pictures are drawn once, when first asked for, and kept for the server's life.
class PictureStore {
public:
    std::string get(const std::string& key, const std::function<std::string()>& draw)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_pictures.find(key);
        if (it == m_pictures.end())
            it = m_pictures.emplace(key, draw()).first;
        return it->second;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_pictures;
};

HttpPeerReply jpegReply(int64_t id, int width, int height, const Look& look = {})
{
    std::string bytes = drawJpeg(id, width, height, look);
    if (bytes.empty())
        return HttpPeerReply::text("cannot draw the picture", "text/plain", 500);
    return HttpPeerReply::text(std::move(bytes), "image/jpeg");
}

// The gift's glyph from the icon font, by its name where one fits.
const char* giftGlyph(int64_t id, const std::string& name)
{
    static const std::pair<const char*, const char*> byName[] = {
        {"Rose", "\uf06c"}, {"Heart", "\uf004"}, {"Rocket", "\uf135"}, {"Star", "\uf005"},
        {"Car", "\uf1b9"}, {"Diamond", "\uf219"}, {"Cake", "\uf1fd"}, {"Crown", "\uf091"}};
    for (const auto& [word, glyph] : byName)
        if (name.find(word) != std::string::npos)
            return glyph;
    static const char* const others[] = {"\uf005", "\uf219", "\uf091", "\uf164", "\uf0e7", "\uf1fd"};
    return others[uint64_t(id) % std::size(others)];
}

// A gift's still picture: its colour as a disc on a clear square, the disc a
// share `fill` of the square, the gift's glyph on it in a light gold. The
// pixels keep to three exact colours (clear, the gift's, the glyph's) so the
// animation's palette holds them.
std::vector<uint8_t> giftPixels(int64_t id, const std::string& name, int side, double fill)
{
    const Rgb colour = colourOf(id);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    const double c = side / 2.0, radius = side / 2.0 * fill;
    cairo_arc(cr, c, c, radius, 0, 2 * M_PI);
    setRgb(cr, colour);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 250 / 255.0, 235 / 255.0, 120 / 255.0);
    centredText(cr, giftGlyph(id, name), "FontAwesome", radius * 1.05, c, c);
    // A light core under any glyph with an open middle.
    cairo_arc(cr, c, c, std::max(2.0, radius / 8), 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<uint8_t> rgba(size_t(side) * side * 4, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            uint32_t word;
            std::memcpy(&word, data + size_t(y) * stride + size_t(x) * 4, 4);
            if ((word >> 24) < 128)
                continue;
            // Premultiplied, but opaque enough here: the red byte tells the glyph's gold from the disc.
            const int r = int((word >> 16) & 0xFF), g = int((word >> 8) & 0xFF), b = int(word & 0xFF);
            const int toGold = std::abs(r - 250) + std::abs(g - 235) + std::abs(b - 120);
            const int toDisc = std::abs(r - colour.r) + std::abs(g - colour.g) + std::abs(b - colour.b);
            const bool core = toGold < toDisc;
            uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
            p[0] = core ? 250 : colour.r;
            p[1] = core ? 235 : colour.g;
            p[2] = core ? 120 : colour.b;
            p[3] = 255;
        }
    cairo_surface_destroy(surface);
    return rgba;
}

std::string giftPng(int64_t id, const std::string& name)
{
    constexpr int kSide = 80;
    const std::vector<uint8_t> rgba = giftPixels(id, name, kSide, 0.9);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
        return {};
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

int gifWrite(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(length));
    return length;
}

// A gift's animation: the disc grows and shrinks over four looping frames,
// colour 0 transparent, 1 the gift's colour, 2 its light core.
std::string giftGif(int64_t id, const std::string& name)
{
    constexpr int kSide = 80;
    constexpr double kFills[] = {0.6, 0.75, 0.9, 0.75};
    std::string bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, gifWrite, &error);
    if (!gif)
        return {};
    const Rgb colour = colourOf(id);
    const GifColorType colours[4] = {{0, 0, 0}, {colour.r, colour.g, colour.b}, {250, 235, 120}, {255, 255, 255}};
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(4, colours);
    bool ok = map && EGifPutScreenDesc(gif, kSide, kSide, 2, 0, map) != GIF_ERROR;
    // Loop for ever (the NETSCAPE2.0 application block).
    const GifByteType loop[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR
         && EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") != GIF_ERROR
         && EGifPutExtensionBlock(gif, 3, loop) != GIF_ERROR && EGifPutExtensionTrailer(gif) != GIF_ERROR;
    std::vector<GifPixelType> line(kSide);
    for (double fill : kFills) {
        if (!ok)
            break;
        // 0.15 s a frame, colour 0 transparent, each frame replacing the last.
        const GifByteType control[] = {0x09, 15, 0, 0};
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_ERROR
             && EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr) != GIF_ERROR;
        const std::vector<uint8_t> rgba = giftPixels(id, name, kSide, fill);
        for (int y = 0; ok && y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const uint8_t* p = &rgba[(size_t(y) * kSide + x) * 4];
                line[x] = p[3] == 0 ? 0 : (p[0] == 250 && p[1] == 235 ? 2 : 1);
            }
            ok = EGifPutLine(gif, line.data(), kSide) != GIF_ERROR;
        }
    }
    if (map)
        GifFreeMapObject(map);
    ok = EGifCloseFile(gif, &error) != GIF_ERROR && ok;
    if (!ok)
        return {};
    return bytes;
}

HttpPeerReply stored(std::string bytes, const char* type)
{
    if (bytes.empty())
        return HttpPeerReply::text("cannot draw the picture", "text/plain", 500);
    return HttpPeerReply::text(std::move(bytes), type);
}

} // namespace

std::string giftPicturePath()
{
    return "/pic/gift/";
}

std::string bannerPicturePath(int bannerId)
{
    return "/upload/banner/" + std::to_string(bannerId) + ".jpg";
}

void addImageRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world)
{
    auto store = std::make_shared<PictureStore>();
    const auto picture = [&table, store](std::string path, int64_t id, int width, int height, Look look = {}) {
        table.push_back({"GET", path, {}, [store, path, id, width, height, look](const HttpPeerRequest&) {
                             return stored(store->get(path, [&] { return drawJpeg(id, width, height, look); }),
                                           "image/jpeg");
                         }});
    };
    // Covers are 750 x 508 on the phone; half that keeps the routes quick.
    for (const auto& room : world->listedRooms())
        if (!room.dpic.empty())
            picture("/pic/hall/" + room.dpic, room.id, 375, 254, {Look::Cover, room.title});
    std::vector<WorldUser> users = world->viewers();
    for (int64_t id : {ServiceWorld::kAccountId, int64_t(2001), int64_t(2002), ServiceWorld::kMicHostId})
        if (auto user = world->user(id))
            users.push_back(*user);
    for (const auto& anchor : world->listedAnchors())
        users.push_back(anchor);
    for (const auto& user : users) {
        if (user.photoNumber <= 0)
            continue;
        const std::string stem = "/pic/avatar/" + std::to_string(user.id) + "_" + std::to_string(user.photoNumber);
        picture(stem + "_200*200.jpg", user.id, 200, 200, {Look::Avatar, user.name});
        picture(stem + "_720*720.jpg", user.id, 720, 720, {Look::Avatar, user.name});
    }
    // An avatar uploaded while the world runs: "<id>_<photo>_200*200.jpg" or
    // "..._720*720.jpg" under the number the upload named.
    table.push_back({"GET", "/pic/avatar/*", {}, [world](const HttpPeerRequest& r) {
                         int64_t id = 0;
                         int32_t photo = 0;
                         char size[16] = {};
                         const std::string name = r.path.substr(std::string("/pic/avatar/").size());
                         if (std::sscanf(name.c_str(), "%" SCNd64 "_%" SCNd32 "_%15[0-9*].jpg", &id, &photo, size) == 3)
                             if (const std::string side = size; side == "200*200" || side == "720*720")
                                 if (auto bytes = world->uploadedAvatar(id, photo, side == "720*720"))
                                     return HttpPeerReply::text(std::move(*bytes), "image/jpeg");
                         return HttpPeerReply::text("not found", "text/plain", 404);
                     }});
    // A banner announces something: its words over a blend, as a cover shows
    // its title, so it reads as an announcement and not a placeholder.
    for (int id : ServiceWorld::bannerIds())
        picture(bannerPicturePath(id), 100000 + id, 750, 240,
                {Look::Cover, id % 2 == 1 ? "周末直播节 · 礼物翻倍" : "新人主播招募中 · 开播有礼"});
    for (const auto& gift : world->gifts()) {
        const int64_t id = gift.id;
        const std::string name = gift.name;
        const std::string still = giftPicturePath() + std::to_string(id) + "_a_t.png";
        const std::string moving = giftPicturePath() + std::to_string(id) + "_a_p.gif";
        table.push_back({"GET", still, {}, [store, still, id, name](const HttpPeerRequest&) {
                             return stored(store->get(still, [&] { return giftPng(id, name); }), "image/png");
                         }});
        table.push_back({"GET", moving, {}, [store, moving, id, name](const HttpPeerRequest&) {
                             return stored(store->get(moving, [&] { return giftGif(id, name); }), "image/gif");
                         }});
    }
    // Robots have no stored picture: one is drawn for their sex each time.
    table.push_back({"GET", "/userinfo/getuserinfo/rebotvartar.html", {}, [](const HttpPeerRequest& r) {
                         return jpegReply(r.param("sex") == "1" ? 200001 : 200000, 200, 200);
                     }});
}

} // namespace peers
