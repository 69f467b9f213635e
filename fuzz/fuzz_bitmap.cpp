// Fuzz target: arbitrary bytes as a bitmap file given to the logo conversion.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "components/logo_bitmap.h"
#include "platform/console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = [] {
        char name[] = "/tmp/kelpix-fuzz-XXXXXX";
        const char* made = ::mkdtemp(name);
        if (made == nullptr || ::chdir(made) != 0) std::abort();
        return std::string(made);
    }();
    (void)folder;  // made once, and the current directory from then on
    const std::string bitmap = std::string("PICTURE.BMP");
    std::FILE* file = std::fopen(bitmap.c_str(), "wb");
    if (file == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    std::string out, err;
    Console console = capturing_console(&out, &err);
    convert_bitmap_to_logo(console, bitmap, "VermoBmp.bmp");
    return 0;
}
