/*
 * Makes 32-bit top-down DIB surfaces that can be drawn into through a memory DC and read back as
 * pixels. Capture, CaptureScreen and RenderIcon each build a Surface, draw into it with BitBlt or
 * DrawIconEx, and convert it with ToImage, which flushes GDI first. WriteBmp stores an Image as an
 * uncompressed 24-bit BMP. FindIcon renders an icon over black and over white to learn its opaque
 * pixels, then compares those pixels at every position in an image.
 */
#include "image_win32.h"

#include <cstdio>
#include <cstdlib>

namespace uidriver {

namespace {

// The negative height makes rows run top-down, so pixel (x, y) sits at bits[y * width + x]; on
// failure bits is set to null, which Surface::ok reports.
HBITMAP NewDibSection(HDC dc, int width, int height, uint32_t** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* memory = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    *bits = bitmap != nullptr ? static_cast<uint32_t*>(memory) : nullptr;
    return bitmap;
}

void Put16(FILE* f, unsigned v) {
    std::fputc(v & 0xFF, f);
    std::fputc((v >> 8) & 0xFF, f);
}
void Put32(FILE* f, unsigned v) {
    Put16(f, v & 0xFFFF);
    Put16(f, v >> 16);
}

}  // namespace

// Relies on member declaration order: bits_ is null before NewDibSection writes it, and dc_ exists
// before the bitmap is created and selected into it.
Surface::Surface(int width, int height)
    : width_(width),
      height_(height),
      dc_(CreateCompatibleDC(nullptr)),
      bitmap_(NewDibSection(dc_.get(), width, height, &bits_)),
      selected_(dc_.get(), bitmap_.get()) {}

void Surface::Fill(COLORREF c) {
    // DIB words hold 0x00RRGGBB while COLORREF holds 0x00BBGGRR, so the channels are swapped:
    // RGB(255, 0, 0) becomes 0x00FF0000.
    const uint32_t p = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    for (int i = 0; i < width_ * height_; ++i) bits_[i] = p;
}

COLORREF Surface::At(int x, int y) const {
    // GdiFlush makes GDI finish pending drawing into the section before its memory is read
    // directly.
    GdiFlush();
    const uint32_t p = bits_[size_t(y) * width_ + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

Image Surface::ToImage() const {
    Image image{width_, height_, {}};
    GdiFlush();
    for (int i = 0; i < width_ * height_; ++i) {
        const uint32_t p = bits_[i];
        image.pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    }
    return image;
}

// A child's DC of another process reads back black under Wine, so the
// pixels come from its top-level window's DC, cut to the child's rectangle.
Image Capture(HWND window) {
    HWND root = GetAncestor(window, GA_ROOT);
    RECT outer{}, rect{};
    GetWindowRect(root, &outer);
    GetWindowRect(window, &rect);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return {};
    Surface surface(width, height);
    const zeltan::scoped::WindowDc source(root, true);
    if (!surface.ok() || !source.get()) return {};
    // The source offset is the child's place within its top-level window: a child at screen (110,
    // 220) in a root at (100, 200) is read from (10, 20).
    BitBlt(surface.dc(), 0, 0, width, height, source.get(), rect.left - outer.left,
           rect.top - outer.top, SRCCOPY);
    return surface.ToImage();
}

Image CaptureScreen(const RECT& rect) {
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return {};
    Surface surface(width, height);
    const zeltan::scoped::WindowDc screen(nullptr);
    if (!surface.ok() || !screen.get()) return {};
    BitBlt(surface.dc(), 0, 0, width, height, screen.get(), rect.left, rect.top, SRCCOPY);
    return surface.ToImage();
}

Image RenderIcon(HICON icon, int size, COLORREF backdrop) {
    Surface surface(size, size);
    if (!surface.ok()) return {};
    surface.Fill(backdrop);
    DrawIconEx(surface.dc(), 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    return surface.ToImage();
}

bool WriteBmp(const Image& image, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // Each BMP row is padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to
    // 16.
    unsigned row = (unsigned(image.width) * 3 + 3) & ~3u;
    unsigned data = row * unsigned(image.height);
    std::fputs("BM", f);
    // 54 is the 14-byte file header plus the 40-byte info header, so pixel data starts right after
    // them.
    Put32(f, 54 + data);
    Put32(f, 0);
    Put32(f, 54);
    Put32(f, 40);
    Put32(f, image.width);
    Put32(f, image.height);  // positive: rows run bottom-up
    Put16(f, 1);
    Put16(f, 24);
    Put32(f, 0);
    Put32(f, data);
    // 2835 pixels per metre is about 72 dpi.
    Put32(f, 2835);
    Put32(f, 2835);
    Put32(f, 0);
    Put32(f, 0);
    // The last image row is written first because the header's positive height means bottom-up,
    // and each pixel goes out as blue, green, red.
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            COLORREF c = image.At(x, y);
            std::fputc(GetBValue(c), f);
            std::fputc(GetGValue(c), f);
            std::fputc(GetRValue(c), f);
        }
        for (unsigned pad = unsigned(image.width) * 3; pad < row; ++pad) std::fputc(0, f);
    }
    return std::fclose(f) == 0;
}

namespace {
bool Near(COLORREF a, COLORREF b, int tolerance) {
    // The channels are promoted to int, so the differences can go negative before abs.
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
           std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}
}  // namespace

Match FindIcon(const Image& image, HICON icon, int size, int tolerance) {
    // Two backdrops tell the icon's opaque pixels from its transparent ones.
    Image black = RenderIcon(icon, size, RGB(0, 0, 0));
    Image white = RenderIcon(icon, size, RGB(255, 255, 255));
    Match best;
    // One more than any possible count, so the first position scanned always becomes the best; an
    // early return keeps found false.
    best.mismatches = size * size + 1;
    if (black.pixels.empty() || image.width < size || image.height < size) return best;
    int opaque = 0;
    // A pixel counts as opaque only when it draws identically over black and white; transparent or
    // blended pixels differ.
    for (int i = 0; i < size * size; ++i) opaque += black.pixels[i] == white.pixels[i];
    best.opaque = opaque;
    if (opaque == 0) return best;  // nothing to look for
    for (int oy = 0; oy + size <= image.height; ++oy) {
        for (int ox = 0; ox + size <= image.width; ++ox) {
            int wrong = 0;
            // Stops once this position is already no better than the best, so after a perfect
            // match later positions stop at once.
            for (int y = 0; y < size && wrong < best.mismatches; ++y) {
                for (int x = 0; x < size; ++x) {
                    COLORREF c = black.At(x, y);
                    if (c != white.At(x, y)) continue;  // transparent there
                    if (!Near(image.At(ox + x, oy + y), c, tolerance)) ++wrong;
                }
            }
            // The strict comparison keeps the first position with the fewest mismatches, scanning
            // rows top-down and left to right; found is set only for zero mismatches.
            if (wrong < best.mismatches) best = {wrong == 0, ox, oy, wrong, opaque};
        }
    }
    return best;
}

}  // namespace uidriver
