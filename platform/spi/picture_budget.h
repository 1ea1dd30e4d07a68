// The one size budget for every picture the drill program shows, whatever
// decodes it (the bitmap reader, libjpeg, an image plug-in, a metafile):
// a picture whose header claims more is refused from the header alone,
// before any pixel buffer is made.  16 megapixels (4096 x 4096, or any
// other shape of that area, no side above 32767) is far more than a
// 640 x 480 drill screen can show.  The largest picture is 64 MB of
// pixels; what it costs on its way there is bounded below: a bitmap or
// icon file (at most 80 MB, read whole) is converted row by row into the
// picture, a JPEG is read from its file as it is decoded while libjpeg
// holds at most its coefficients (about 143 MB) and its working rows, so
// that the drill program, pictures and all, stays under 300 MB.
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

// libjpeg's own memory for one picture.  A file of several scans (every
// progressive one) keeps every coefficient until its last scan: 128 bytes
// for each block of 8 x 8 pixels of each component, at most four
// components (grey, colour, inks) at full size, rounded up to whole units;
// for a picture within the budget that is under 144 MB.  Beyond those,
// libjpeg may take kJpegWorkingBytes for its rows and tables.  The scans a
// file may have: enough for any real file, and a bound on the work a
// hostile one asks for.
inline constexpr uint64_t kMaxJpegCoefficientBytes = uint64_t(144) << 20;
inline constexpr uint64_t kJpegWorkingBytes = uint64_t(16) << 20;
inline constexpr int kMaxJpegScans = 256;

// True when a picture of width x height pixels may be decoded.
inline bool Fits(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           uint64_t(width) * uint64_t(height) <= kMaxPixels;
}

}  // namespace picture_budget
#endif

#endif
