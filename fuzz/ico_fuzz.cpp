// Icon files as the drill program loads a picture: the directory, the
// one entry chosen, its bitmap and mask or its PNG; up to the picture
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
    QImage img;
    DecodeIco(ExpandInput(data, size, picture_budget::kMaxPictureFileBytes), img);
    return 0;
}
