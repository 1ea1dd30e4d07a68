// The one size budget for every picture the drill program shows, whatever
// decodes it (the bitmap reader, libjpeg, an image plug-in, a metafile):
// a picture whose header claims more is refused from the header alone,
// before any pixel buffer is made.  16 megapixels (4096 x 4096, or any
// other shape of that area, no side above 32767) is far more than a
// 640 x 480 drill screen can show.  The largest picture is 64 MB of
// pixels, and what it costs on its way there is bounded: a bitmap, icon
// or plug-in picture file (at most 80 MB, held whole) is decoded row by
// row into the picture or the plug-in's block that becomes it (with a
// run-length code, 32 MB of unpacked rows); a JPEG is read from its file
// as it is decoded, libjpeg holding what the budget lets a file need
// (below).  At most about 225 MB at the peak of a decode, so that the drill
// program (some 50 MB of its own) stays under 300 MB while it decodes the
// largest picture; each picture shown is then held once, at the size it is
// shown at.
#ifndef RUZOZU_PICTURE_BUDGET_H
#define RUZOZU_PICTURE_BUDGET_H

#ifdef __cplusplus
#include <cstdint>

namespace picture_budget {

inline constexpr uint64_t kMaxPixels = uint64_t(16) << 20;
inline constexpr int64_t kMaxSide = 32767;

// The largest picture file read: room for an uncompressed 32-bit bitmap
// of the whole budget, and then some.
inline constexpr uint64_t kMaxPictureFileBytes = kMaxPixels * 4 + (uint64_t(16) << 20);

// libjpeg's own memory for one picture is bounded by the budget itself, so
// it is given no limit of its own: a file of several scans (every
// progressive one) keeps every coefficient until its last scan, 128 bytes
// for each block of 8 x 8 pixels of each component; libjpeg shows no more
// than four components (grey, colour, inks; it refuses other files before
// any buffer), so the largest picture within the budget needs at most
// about 143 MB of them (blocks rounded up to whole units), and then some
// rows and tables.
// The scans a file may have: enough for any real file, and a bound on the
// work a hostile one asks for.
inline constexpr int kMaxJpegScans = 256;

// True when a picture of width x height pixels may be decoded.
inline bool Fits(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           uint64_t(width) * uint64_t(height) <= kMaxPixels;
}

}  // namespace picture_budget
#endif

#endif
