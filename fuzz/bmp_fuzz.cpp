// Bitmap files as the drill program loads a picture, up to the picture
// file cap (an input may stand for a larger file: ExpandInput).
#include "fuzz_support.h"
#include "picture_support.h"

#include "SPIBmp.h"
#include "picture_budget.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TSPIBitmap bmp;
    try {
        bmp.LoadFromBytes(ExpandInput(data, size, picture_budget::kMaxPictureFileBytes), "picture.bmp");
    } catch (const EInvalidGraphic&) {
    }
    return 0;
}
