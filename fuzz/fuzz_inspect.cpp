// Fuzz target: arbitrary bytes as the module area of an image given to the inspector and its
// reports (--check), text and JSON.
//
// Bit 0 of the first byte chooses a 128 KB or a 256 KB sample image (with the decompression-
// block marker and the boot-block record); the rest overwrites its module area from the start,
// across both halves of a 256 KB image. The image's bytes go to the inspector straight, with no
// file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "image/check_report.h"
#include "image/inspect.h"
#include "tests/support/sample_image.h"
#include "platform/console.h"

namespace {

// A sample image of one size, made once: its bytes as built, and a copy that takes each input.
// The copy is put back as it was after each input, so that no image is made anew (an image is
// as large as the allocator hands out only by mapping and unmapping memory).
struct SampleOfSize {
    explicit SampleOfSize(std::uint32_t size) {
        SampleImage layout;
        layout.size = size;
        bytes = build_sample_image(layout);
        image = bytes;
        origin = sample_area_origin(layout);
    }
    std::vector<std::uint8_t> bytes;  // as built
    std::vector<std::uint8_t> image;  // as built, but for the input while it is inspected
    std::size_t origin = 0;           // where the module area begins
};

// The inspection and both reports of an image, and every module decoded again.
void inspect_and_report(const std::vector<std::uint8_t>& image) {
    std::string out, err;
    Console console = capturing_console(&out, &err);
    ImageInspection inspection;
    if (!inspect_image_bytes(inspection, "IMAGE.BIN", image, image.size())) return;
    print_check_text(console, inspection);
    print_check_json(console, inspection);
    for (const InspectedModule& module : inspection.modules) {
        if (module.check.fault == MemberFault::None && module.header.original_size > (1u << 20)) continue;
        decode_inspected_module(inspection, module, DecodeSink{});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SampleOfSize samples[2] = {SampleOfSize(0x20000), SampleOfSize(0x40000)};
    if (size < 1) return 0;
    SampleOfSize& sample = samples[data[0] & 1];
    std::vector<std::uint8_t>& image = sample.image;
    const std::size_t count = std::min(size - 1, 0x20000 - std::min<std::size_t>(sample.origin, 0x20000));
    const auto area = image.begin() + static_cast<std::ptrdiff_t>(sample.origin);
    std::copy_n(data + 1, count, area);
    inspect_and_report(image);
    std::copy_n(sample.bytes.begin() + static_cast<std::ptrdiff_t>(sample.origin), count, area);
    return 0;
}
