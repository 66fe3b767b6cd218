// Decoding the embedded panel JPEG into a cairo image (once per editor object).
#include <sys/mman.h>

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

namespace {
// The mapping behind a surface of mappedSurface, unmapped when cairo destroys the surface.
struct Mapping {
    // munmap needs the length as well as the address, so both travel with the surface.
    void* base;
    size_t size;
};
// Cairo tells keys apart by their address; the content is irrelevant.
const cairo_user_data_key_t MAPPING_KEY{};
void unmap(void* data) {
    auto* m = static_cast<Mapping*>(data);
    munmap(m->base, m->size);
    delete m;
}
}  // namespace

// Returns a surface the caller owns and frees with cairo_surface_destroy, or null on failure. The
// pixels start as zeros, and destroying the surface gives their pages straight back to the system.
cairo_surface_t* mappedSurface(int w, int h) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
    // The stride is -1 when cairo can't handle the width.
    if (w <= 0 || h <= 0 || stride <= 0) return nullptr;
    const size_t size = size_t(stride) * size_t(h);
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(static_cast<unsigned char*>(base), CAIRO_FORMAT_RGB24, w, h, stride);
    auto* m = new Mapping{base, size};
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &MAPPING_KEY, m, unmap) != CAIRO_STATUS_SUCCESS) {
        // The callback is not attached on this path, so the mapping is released by hand, after the
        // surface that points into it.
        cairo_surface_destroy(s);
        unmap(m);
        return nullptr;
    }
    return s;
}

// Decodes once; later calls return at once. A failure leaves panel null, so another call tries
// again and drawPanel skips the picture.
bool Gui::loadPanel() {
    if (panel) return true;
    int pw = 0, ph = 0, comps = 0;
    // The last argument forces three bytes per pixel whatever the file holds; comps only receives
    // the file's own count.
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
        // The decoder's rows are packed at 3 * pw bytes, while cairo's rows are stride bytes
        // apart, so each needs its own step.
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
    // Tells cairo that the pixels were written behind its back, the counterpart of the flush
    // above.
    cairo_surface_mark_dirty(img);
    stbi_image_free(rgbData);
    panel = img;
    return true;
}

}  // namespace kgui
