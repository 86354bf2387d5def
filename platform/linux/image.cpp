/*
 * Holds pictures as tightly packed RGB bytes, row by row, with a separate opacity plane that is
 * empty when there is none. load() reads the whole file, looks for a PNG picture inside an icon
 * file and decodes that from memory, and leaves every other file to GdkPixbuf; either way the
 * resulting pixbuf goes through image_from_pixbuf. Drawing and pixel reads use the same index, y *
 * width + x, times three for the colour bytes.
 */
#include "platform/image.h"
#include "platform/files.h"
#include "platform/linux/gerror.h"
#include "platform/linux/pixbuf_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace lumbrake::platform {
namespace {

// Joins `width` bytes, at most four, with the lowest first: the bytes 01 02 give 0x0201, or 513.
// The caller checks that they lie within the file. The cast to unsigned char stops a byte above
// 127 from being sign-extended over the higher bits.
std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

// The largest picture of an icon file when it is stored as PNG, which the ICO reader of GdkPixbuf
// skips (it reads only the bitmap entries). No value when the file is no icon file or its largest
// picture is a bitmap.
std::optional<std::string_view> largest_png_entry(std::string_view file) {
    if (file.size() < 6 || little_endian(file, 0, 2) != 0 || little_endian(file, 2, 2) != 1) return std::nullopt;
    const std::size_t count = little_endian(file, 4, 2);
    std::optional<std::string_view> best;
    std::uint32_t best_area = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The directory follows a 6-byte header in records of 16 bytes, so the second record
        // starts at 22 and needs a file of at least 38 bytes.
        const std::size_t entry = 6 + 16 * i;
        if (entry + 16 > file.size()) return std::nullopt;
        // One byte cannot hold 256, so the icon format writes that size as 0.
        const std::uint32_t width = file[entry] == 0 ? 256 : static_cast<unsigned char>(file[entry]);
        const std::uint32_t height = file[entry + 1] == 0 ? 256 : static_cast<unsigned char>(file[entry + 1]);
        const std::size_t length = little_endian(file, entry + 8, 4);
        const std::size_t offset = little_endian(file, entry + 12, 4);
        if (width * height <= best_area) continue;
        best_area = width * height;
        // Comparing with the space left after `offset` avoids a sum that could overflow. A picture
        // that reaches past the end of the file becomes an empty view but keeps its area, so no
        // smaller picture takes its place and the signature test below then gives no value.
        best = offset <= file.size() && length <= file.size() - offset ? file.substr(offset, length)
                                                                       : std::string_view{};
    }
    if (!best || !best->starts_with("\x89PNG\r\n\x1a\n")) return std::nullopt;
    return best;
}

GdkPixbuf* decode_png(std::string_view png, GError** error) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", error);
    if (loader == nullptr) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), error) &&
        gdk_pixbuf_loader_close(loader, error)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the pixbuf it returns; this extra reference lets it outlive the loader
        // and passes to the caller.
        if (pixbuf != nullptr) g_object_ref(pixbuf);
    } else {
        // A loader has to be closed before its last reference goes, also after a failed write. No
        // error is asked for, since `error` already holds the first failure.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

}  // namespace

Image::Image(int width, int height, Rgb fill) : width_(width), height_(height) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("an image needs a positive size");
    // The factors are widened before they are multiplied, as the product of two int sizes could
    // overflow.
    bytes_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::size_t i = 0; i < bytes_.size(); i += 3) {
        bytes_[i] = fill.r;
        bytes_[i + 1] = fill.g;
        bytes_[i + 2] = fill.b;
    }
}

Image::Image(int width, int height, std::vector<std::uint8_t> rgb, std::vector<std::uint8_t> alpha)
    : width_(width), height_(height), bytes_(std::move(rgb)), alpha_(std::move(alpha)) {
    // Negative sizes count as 0 here so that the casts do not wrap to huge values; the test below
    // then refuses them. Unlike the filling constructor, this one accepts a size of zero with no
    // pixels.
    const auto count = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    if (width < 0 || height < 0 || bytes_.size() != count * 3 || (!alpha_.empty() && alpha_.size() != count)) {
        throw std::invalid_argument("the pixels do not fit the image's size");
    }
}

Image Image::load(const std::filesystem::path& path) {
    // Of an icon file the largest picture: a PNG one is decoded here; among bitmap ones the ICO
    // reader of GdkPixbuf picks the largest (and then deepest) itself.
    if (!std::filesystem::is_regular_file(path)) throw std::runtime_error(path.string() + " is not a file");
    const std::string bytes = read_file(path);
    GError* error = nullptr;
    const auto png = largest_png_entry(bytes);
    GdkPixbuf* loaded = png ? decode_png(*png, &error) : gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (loaded == nullptr) throw std::runtime_error("cannot load " + path.string() + ": " + take_gerror(error));
    try {
        Image image = image_from_pixbuf(loaded);
        g_object_unref(loaded);
        return image;
    } catch (const std::exception&) {
        // The pixbuf is released on the failing path too, before the new exception leaves.
        g_object_unref(loaded);
        throw std::runtime_error("cannot convert " + path.string());
    }
}

void Image::fill_rectangle(int x0, int y0, int x1, int y1, Rgb colour) {
    // Corners may come in either order and both belong to the rectangle. With a width of 10, x
    // from 12 to -3 becomes 0 to 9; x from 12 to 15 gives left 12 and right 9, so nothing is
    // drawn.
    const int left = std::max(std::min(x0, x1), 0);
    const int right = std::min(std::max(x0, x1), width_ - 1);
    const int top = std::max(std::min(y0, y1), 0);
    const int bottom = std::min(std::max(y0, y1), height_ - 1);
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x));
            bytes_[i * 3] = colour.r;
            bytes_[i * 3 + 1] = colour.g;
            bytes_[i * 3 + 2] = colour.b;
            // Filled pixels become fully opaque, or the colour would stay hidden where the picture
            // was transparent.
            if (!alpha_.empty()) alpha_[i] = 255;
        }
    }
}

Rgb Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("pixel outside the image");
    const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 3;
    return {bytes_[i], bytes_[i + 1], bytes_[i + 2]};
}

}  // namespace lumbrake::platform
