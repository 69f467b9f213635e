// Fuzz target: arbitrary bytes as a bitmap file given to the logo conversion.
#include <cstdint>
#include <cstdio>
#include <string>

#include "components/logo_bitmap.h"
#include "platform/console.h"
#include "platform/files.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!write_scratch_file("PICTURE.BMP", data, size)) return 0;
    std::string out, err;
    Console console = capturing_console(&out, &err);
    File logo(std::tmpfile());
    if (logo == nullptr) return 0;
    convert_bitmap_to_logo(console, "PICTURE.BMP", "PICTURE.BMP", logo.get());
    return 0;
}
