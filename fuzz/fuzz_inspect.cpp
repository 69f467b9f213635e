// Fuzz target: arbitrary bytes as the module area of an image given to the inspector and its
// reports (--check), text and JSON.
//
// Bit 0 of the first byte chooses a 128 KB or a 256 KB sample image (with the decompression-
// block marker and the boot-block record); the rest overwrites its module area from the start,
// across both halves of a 256 KB image. The image's bytes go to the inspector straight, with no
// file.
#include <cstdint>
#include <string>
#include <vector>

#include "image/check_report.h"
#include "image/inspect.h"
#include "tests/support/sample_image.h"
#include "platform/console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    SampleImage layout;
    layout.size = (data[0] & 1) ? 0x40000 : 0x20000;
    std::vector<std::uint8_t> image = build_sample_image(layout);
    const std::size_t origin = sample_area_origin(layout);
    for (std::size_t i = 1; i < size && origin + i - 1 < 0x20000; ++i) image[origin + i - 1] = data[i];
    std::string out, err;
    Console console = capturing_console(&out, &err);
    ImageInspection inspection;
    if (!inspect_image_bytes(inspection, "IMAGE.BIN", image, image.size())) return 0;
    print_check_text(console, inspection);
    print_check_json(console, inspection);
    for (const InspectedModule& module : inspection.modules) {
        if (module.check.fault == MemberFault::None && module.header.original_size > (1u << 20)) continue;
        decode_inspected_module(inspection, module, DecodeSink{});
    }
    return 0;
}
