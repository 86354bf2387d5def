#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace lumbrake::platform {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// An RGB image held in memory.
class Image {
public:
    Image() = default;
    Image(int width, int height, Rgb fill);
    // An image of the given pixels: `rgb` holds width * height * 3 bytes, `alpha` none or one a pixel.
    // Raises std::invalid_argument when the sizes do not fit.
    Image(int width, int height, std::vector<std::uint8_t> rgb, std::vector<std::uint8_t> alpha);

    // Loads any format GdkPixbuf reads (ICO included; the largest icon of an ICO file).
    // Raises std::runtime_error when the file cannot be read as an image.
    static Image load(const std::filesystem::path& path);

    // Fills the rectangle with corners (x0, y0) and (x1, y1), both included.
    void fill_rectangle(int x0, int y0, int x1, int y1, Rgb colour);

    int width() const { return width_; }
    int height() const { return height_; }
    Rgb pixel(int x, int y) const;
    const std::vector<std::uint8_t>& rgb_bytes() const { return bytes_; }  // rows of r,g,b
    // One opacity byte per pixel, in the order of rgb_bytes(); empty for an opaque image.
    const std::vector<std::uint8_t>& alpha_bytes() const { return alpha_; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint8_t> alpha_;
};

}  // namespace lumbrake::platform
