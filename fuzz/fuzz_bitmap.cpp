// Fuzz target: arbitrary bytes as a bitmap file given to the logo conversion.
#include <cstdint>
#include <string>

#include "components/logo_bitmap.h"
#include "platform/console.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!write_scratch_file("PICTURE.BMP", data, size)) return 0;
    std::string out, err;
    Console console = capturing_console(&out, &err);
    convert_bitmap_to_logo(console, "PICTURE.BMP", "VermoBmp.bmp");
    return 0;
}
