// The JPEG decoder, from bytes in memory and from a file read as it is
// decoded (as the drill program reads a picture line's JPEG): both give
// the same answer and the same pixels.
#include "fuzz_support.h"
#include "picture_support.h"

#include "SPIBmp.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QImage fromBytes, fromFile;
    const bool inMemory = DecodeJpeg(fuzz::Bytes(data, size), fromBytes);
    if (inMemory) FUZZ_CHECK(!fromBytes.isNull());
    const bool read = DecodeJpegFile(fuzz::WriteInput("picture.jpg", data, size), fromFile);
    FUZZ_CHECK(read == inMemory);
    if (read) FUZZ_CHECK(fromFile == fromBytes);
    return 0;
}
