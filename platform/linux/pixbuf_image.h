#pragma once

#include "platform/image.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace lumbrake::platform {

// The copies between an Image and a GdkPixbuf, in both directions, so that the row and channel
// arithmetic is written once.

// The pixels of `pixbuf` (any depth GdkPixbuf reads) as an Image; its opacity bytes are kept only
// when some pixel is not fully opaque. Raises std::runtime_error when the pixels cannot be converted.
Image image_from_pixbuf(GdkPixbuf* pixbuf);

// A new 8-bit RGB pixbuf (RGBA when the image has opacity bytes) holding the pixels of `image`; the
// caller owns the reference. Raises std::runtime_error when it cannot be made.
GdkPixbuf* pixbuf_from_image(const Image& image);

}  // namespace lumbrake::platform
