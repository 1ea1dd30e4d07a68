// The large picture the picture benchmarks decode: like a photograph, smooth
// colours with some grain, so that compression cannot make it small.
#pragma once

#include <QImage>

#include <algorithm>
#include <cstdint>

// A side by side picture.  With fadingEdge it is opaque in the middle and
// fades out towards the border (a PNG keeps the fading as transparency);
// without, it is opaque throughout.
inline QImage GrainyPicture(int side, bool fadingEdge) {
    QImage img(side, side, fadingEdge ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    uint32_t seed = 12345;
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < side; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = int(seed >> 28) - 8;
            const int edge = std::min(std::min(x, y), std::min(side - 1 - x, side - 1 - y));
            const int alpha = fadingEdge ? std::min(255, edge / 2) : 255;
            row[x] = qRgba(std::clamp(x / 16 + grain, 0, 255), std::clamp(y / 16 + grain, 0, 255),
                           std::clamp((x + y) / 32 + grain, 0, 255), alpha);
        }
    }
    return img;
}
