// Decoding the embedded panel JPEG into a cairo image (once per editor object).
#include <cstdint>
#include <cstring>

#include "editor/gui.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace kgui {

bool Gui::loadPanel() {
    if (panel) return true;
    int pw = 0, ph = 0, comps = 0;
    unsigned char* rgbData = stbi_load_from_memory(ZELPANEL_JPG, int(ZELPANEL_JPG_SIZE), &pw, &ph, &comps, 3);
    if (!rgbData) return false;
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        stbi_image_free(rgbData);
        return false;
    }
    cairo_surface_flush(img);
    unsigned char* dst = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    for (int y = 0; y < ph; ++y) {
        const unsigned char* src = rgbData + size_t(y) * pw * 3;
        unsigned char* row = dst + size_t(y) * stride;
        // Blue, green, red, 0xFF in memory: the native 0xFFRRGGBB word on little-endian x86-64.
        for (int x = 0; x < pw; ++x) {
            row[4 * x + 0] = src[3 * x + 2];
            row[4 * x + 1] = src[3 * x + 1];
            row[4 * x + 2] = src[3 * x + 0];
            row[4 * x + 3] = 0xFF;
        }
    }
    cairo_surface_mark_dirty(img);
    stbi_image_free(rgbData);
    panel = img;
    return true;
}

}  // namespace kgui
