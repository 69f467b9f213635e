// Fuzz target: an arbitrary module area, listed, released from and inserted into.
//
// The input's first bytes choose the geometry (image size, marker, module-area bounds) and the
// operations; the rest fills the window and the module file. Any read or write outside a
// buffer is caught by the sanitizers.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "components/catalogue.h"
#include "image/chain.h"
#include "image/geometry.h"
#include "image/insert.h"
#include "image/listing.h"
#include "image/release.h"
#include "platform/console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    static std::FILE* file = [] {
        std::FILE* f = std::tmpfile();
        static std::uint8_t erased[kLargeImageSize];
        std::memset(erased, 0xFF, sizeof erased);
        std::fwrite(erased, 1, sizeof erased, f);
        return f;
    }();

    ImageState image;
    image.file = file;
    image.name = "FUZZ.BIN";
    // The image is a temporary file without a name, so no working copy can be made of it: the
    // writes of a move go to the file itself, and the walks go on past them.
    image.in_place = true;
    image.file_size = kLargeImageSize;
    image.image_base = (data[0] & 1) ? 0x20000 : 0;
    image.marker_found = (data[0] & 2) != 0;
    image.window_bank = image.marker_found ? 1 : 0;
    image.area_start = static_cast<std::uint32_t>(data[1] | (data[2] << 8)) & ((data[0] & 4) ? 0xFFFF : 0x0FFF);
    image.area_end = (data[0] & 1) && (data[0] & 2) ? kWindowSize : static_cast<std::uint32_t>(data[3] | (data[4] << 8));
    const std::uint8_t operations = data[5];
    const std::uint16_t segment = static_cast<std::uint16_t>(data[6] | (data[7] << 8));
    data += 8;
    size -= 8;

    const std::size_t module_size = size / 4;
    image.window.assign(kWindowSize, 0xFF);
    std::memcpy(image.window.data(), data + module_size, std::min<std::size_t>(size - module_size, kWindowSize));

    std::string out, err;
    Console console = capturing_console(&out, &err);
    for (int i = 0; i < 4; ++i) {
        switch ((operations >> (2 * i)) & 3) {
            case 0:
                list_modules(console, image, label_for_segment);
                break;
            case 1:
                release_module(console, image, segment, "VGA");
                break;
            default: {
                std::FILE* stream = std::tmpfile();
                if (stream == nullptr) return 0;
                if (module_size > 0) std::fwrite(data, 1, module_size, stream);
                std::rewind(stream);
                ModuleFile module{stream, "NEW.ROM"};
                insert_module(console, image, module, segment, image.name);
                break;
            }
        }
    }
    return 0;
}
