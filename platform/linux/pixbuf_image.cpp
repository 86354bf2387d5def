/*
 * Copies pixels between GdkPixbuf's interleaved rows and the Image layout of packed RGB with a
 * separate opacity plane. Both directions treat an empty plane as fully opaque, so a picture
 * without transparency makes the round trip without gaining a fourth channel.
 */
#include "platform/linux/pixbuf_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace lumbrake::platform {

Image image_from_pixbuf(GdkPixbuf* pixbuf) {
    // Turns a GIF-style or odd-depth image into plain 8-bit samples with opacity.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    if (rgba == nullptr) throw std::runtime_error("cannot convert the picture");
    const int width = gdk_pixbuf_get_width(rgba);
    const int height = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> alpha;
    rgb.reserve(count * 3);
    alpha.reserve(count);
    bool opaque = true;
    for (int y = 0; y < height; ++y) {
        // Rows are found by the stride, not by the width, because they may end in padding: five
        // RGB pixels take 15 bytes, while the stride may be 16. Widening `y` first keeps the
        // product from overflowing int.
        const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const guint8* p = row + static_cast<std::ptrdiff_t>(x) * 4;
            rgb.insert(rgb.end(), {p[0], p[1], p[2]});
            alpha.push_back(p[3]);
            opaque = opaque && p[3] == 255;
        }
    }
    // gdk_pixbuf_add_alpha returned a new pixbuf, so this frees only the copy; the caller's
    // `pixbuf` keeps its reference.
    g_object_unref(rgba);
    if (opaque) alpha.clear();
    return Image(width, height, std::move(rgb), std::move(alpha));
}

GdkPixbuf* pixbuf_from_image(const Image& image) {
    const bool alpha = !image.alpha_bytes().empty();
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, image.width(), image.height());
    if (pixbuf == nullptr) throw std::runtime_error("cannot make a picture of the image");
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const auto& rgb = image.rgb_bytes();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const auto i = static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width()) + static_cast<std::size_t>(x);
            // `channels` is 4 with opacity and 3 without, so p[3] may be written only in the first
            // case; otherwise it would be the next pixel's red or lie past the row's data.
            guint8* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * channels;
            p[0] = rgb[i * 3];
            p[1] = rgb[i * 3 + 1];
            p[2] = rgb[i * 3 + 2];
            if (alpha) p[3] = image.alpha_bytes()[i];
        }
    }
    return pixbuf;
}

}  // namespace lumbrake::platform
