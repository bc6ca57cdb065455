// Draws the program's icon files from the window icon's picture
// (makeIconArt in src/app/icon.cpp):
//   make_icon rydval.ico rydval.png
// rydval.ico holds 16, 24, 32 and 48 px as 32-bit bitmaps and 256 px as a
// PNG, the usual layout of a Windows program icon; rydval.png is the 256 px
// picture for the Linux desktop entry. The output depends only on the
// picture, so every build writes the same bytes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"

static void put16(std::string& out, unsigned v) {
    out.push_back((char)(v & 0xFF));
    out.push_back((char)((v >> 8) & 0xFF));
}

static void put32(std::string& out, unsigned v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

static Image scaledCopy(const Image& big, int size) {
    Image image = ImageCopy(big);
    if (image.width != size) ImageResize(&image, size, size);
    ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    return image;
}

// A 32-bit bottom-up BGRA bitmap followed by its 1-bit transparency mask.
static std::string iconBitmap(const Image& image) {
    const int size = image.width;
    const unsigned char* rgba = static_cast<const unsigned char*>(image.data);
    const int maskRow = ((size + 31) / 32) * 4;
    std::string out;
    put32(out, 40); // BITMAPINFOHEADER
    put32(out, (unsigned)size);
    put32(out, (unsigned)(2 * size)); // colour rows and mask rows
    put16(out, 1);
    put16(out, 32);
    put32(out, 0); // BI_RGB
    put32(out, (unsigned)(size * size * 4 + size * maskRow));
    for (int i = 0; i < 4; i++) put32(out, 0);
    for (int y = size - 1; y >= 0; y--) {
        for (int x = 0; x < size; x++) {
            const unsigned char* p = rgba + 4 * (y * size + x);
            out += {(char)p[2], (char)p[1], (char)p[0], (char)p[3]};
        }
    }
    for (int y = size - 1; y >= 0; y--) {
        std::string row((size_t)maskRow, '\0');
        for (int x = 0; x < size; x++)
            if (rgba[4 * (y * size + x) + 3] == 0) row[x / 8] = (char)(row[x / 8] | (0x80 >> (x % 8)));
        out += row;
    }
    return out;
}

static std::string pngOf(const Image& image) {
    int size = 0;
    unsigned char* data = ExportImageToMemory(image, ".png", &size);
    std::string png(data ? reinterpret_cast<const char*>(data) : "", data ? (size_t)size : 0);
    MemFree(data);
    return png;
}

static bool writeFile(const char* path, const std::string& bytes) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icon OUT.ico OUT.png\n");
        return 2;
    }
    SetTraceLogLevel(LOG_WARNING);
    Image big = makeIconArt(4); // 256 px, every shape drawn at that size
    const int sizes[] = {16, 24, 32, 48, 256};
    std::vector<std::string> images;
    for (int size : sizes) {
        Image image = scaledCopy(big, size);
        images.push_back(size == 256 ? pngOf(image) : iconBitmap(image));
        UnloadImage(image);
    }
    std::string ico;
    put16(ico, 0);
    put16(ico, 1); // an icon
    put16(ico, (unsigned)images.size());
    unsigned offset = 6 + 16 * (unsigned)images.size();
    for (size_t i = 0; i < images.size(); i++) {
        ico.push_back((char)(sizes[i] & 0xFF)); // 0 stands for 256
        ico.push_back((char)(sizes[i] & 0xFF));
        ico.push_back(0); // no palette
        ico.push_back(0);
        put16(ico, 1);  // planes
        put16(ico, 32); // bits per pixel
        put32(ico, (unsigned)images[i].size());
        put32(ico, offset);
        offset += (unsigned)images[i].size();
    }
    for (const std::string& image : images) ico += image;
    std::string png = images.back();
    UnloadImage(big);
    if (png.empty() || !writeFile(argv[1], ico) || !writeFile(argv[2], png)) {
        std::fprintf(stderr, "make_icon: could not write %s and %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
