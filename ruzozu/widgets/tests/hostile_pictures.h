// Picture files made by the tests whose headers claim far more pixels
// than they hold: each must be refused from its header, quickly and
// without the memory it claims.
#pragma once

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cstdint>
#include <string>

namespace hostile {

inline void PutBe32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}
inline void PutLe(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
}

inline uint32_t Crc32(const std::string& data) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

inline std::string PngChunk(const std::string& type, const std::string& data) {
    std::string out;
    PutBe32(out, uint32_t(data.size()));
    out += type + data;
    PutBe32(out, Crc32(type + data));
    return out;
}

// A PNG of a few dozen bytes: a true header of width x height RGBA pixels,
// and image data for none of them.
inline std::string PngClaiming(uint32_t width, uint32_t height) {
    std::string ihdr;
    PutBe32(ihdr, width);
    PutBe32(ihdr, height);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr) +
           PngChunk("IDAT", std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8)) + PngChunk("IEND", "");
}

// A small progressive JPEG whose frame header is made to claim width x height.
inline std::string ProgressiveJpegClaiming(uint16_t width, uint16_t height) {
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(Qt::green);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(img)) return {};
    std::string bytes = buffer.data().toStdString();
    const size_t sof = bytes.find("\xFF\xC2");
    if (sof == std::string::npos) return {};
    bytes[sof + 5] = char(height >> 8);
    bytes[sof + 6] = char(height & 0xFF);
    bytes[sof + 7] = char(width >> 8);
    bytes[sof + 8] = char(width & 0xFF);
    return bytes;
}

// A bitmap file header for width x height 24-bit pixels, and 64 bytes of them.
inline std::string BmpClaiming(int32_t width, int32_t height) {
    std::string s = "BM";
    PutLe(s, 54 + 64, 4);
    PutLe(s, 0, 4);
    PutLe(s, 54, 4);
    PutLe(s, 40, 4);
    PutLe(s, uint32_t(width), 4);
    PutLe(s, uint32_t(height), 4);
    PutLe(s, 1, 2);
    PutLe(s, 24, 2);
    for (int i = 0; i < 6; ++i) PutLe(s, 0, 4);
    return s + std::string(64, '\x40');
}

// A run-length coded bitmap of width x height pixels (8 or 4 bits a
// pixel) whose code, codeBytes long, follows what this gives: the file
// header, the information header and a table of 16 greys (entry i is
// 17 i on every channel).  As an icon entry (icon), without the file
// header and with the height doubled for the mask.
inline std::string RleBitmapHead(int32_t width, int32_t height, bool four, uint64_t codeBytes, bool icon = false) {
    const uint32_t colors = 16, dibBytes = 40 + 4 * colors;
    std::string s;
    if (!icon) {
        s = "BM";
        const uint64_t total = 14 + dibBytes + codeBytes;
        PutLe(s, total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total), 4);
        PutLe(s, 0, 4);
        PutLe(s, 14 + dibBytes, 4);
    }
    PutLe(s, 40, 4);
    PutLe(s, uint32_t(width), 4);
    PutLe(s, uint32_t(icon ? 2 * height : height), 4);
    PutLe(s, 1, 2);
    PutLe(s, four ? 4 : 8, 2);
    PutLe(s, four ? 2 : 1, 4);  // BI_RLE4, BI_RLE8
    PutLe(s, codeBytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(codeBytes), 4);
    PutLe(s, 0, 4);
    PutLe(s, 0, 4);
    PutLe(s, colors, 4);
    PutLe(s, 0, 4);
    for (uint32_t i = 0; i < colors; ++i) s += std::string(3, char(17 * i)) + '\0';
    return s;
}

// A bitmap of 4 x 2 pixels of 8 bits whose file header puts its bits at
// offBits, a table of 252 colours (entry i: blue i, green 255 - i, red 7)
// after its 40-byte header, then its bits (row 1, then row 0, by index).
// At offBits 54 the bits seem to begin inside the table (Pillow's
// mmap_error.bmp is of this shape).
inline std::string BmpOfBitsAt(uint32_t offBits, const std::string& bits) {
    std::string table;
    for (int i = 0; i < 252; ++i) table += std::string{char(i), char(255 - i), '\7', '\0'};
    std::string s = "BM";
    PutLe(s, uint32_t(54 + table.size() + bits.size()), 4);
    PutLe(s, 0, 4);
    PutLe(s, offBits, 4);
    for (uint32_t v : {40u, 4u, 2u}) PutLe(s, v, 4);
    PutLe(s, 1, 2);
    PutLe(s, 8, 2);
    for (uint32_t v : {0u, 0u, 0u, 0u, 252u, 0u}) PutLe(s, v, 4);
    return s + table + bits;
}

// The directory of an icon of one entry, entryBytes long, right after it.
inline std::string IconDirectory(uint8_t width, uint8_t height, uint16_t depth, uint64_t entryBytes) {
    std::string s;
    PutLe(s, 0, 2);
    PutLe(s, 1, 2);
    PutLe(s, 1, 2);
    s += char(width);
    s += char(height);
    s += std::string("\0\0", 2);
    PutLe(s, 1, 2);
    PutLe(s, depth, 2);
    PutLe(s, entryBytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(entryBytes), 4);
    PutLe(s, 6 + 16, 4);
    return s;
}

}  // namespace hostile
