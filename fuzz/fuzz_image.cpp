// Fuzz target: an arbitrary image set up as a run sets it up, then listed, released from and
// inserted into.
//
// The input's first eight bytes describe the image around the module area: byte 0 chooses a
// 256 KB image (bit 0), the decompression-block marker (bit 1), the boot-block record (bit 2)
// and a system BIOS module (bit 3) whose length (bytes 1 and 2, times 4) decides where the
// module area of a 128 KB image begins; bytes 3 and 4 are the record's decompression-block
// offset and bytes 5 and 6 its module-area end; byte 7 chooses the four operations. The rest
// is split: its first quarter is the module file of the insertions (and its load segment the
// one they and the releases look for), the other three quarters overwrite the image from the
// module area's first byte on. The image's bytes are given straight to an edit session on bytes
// alone (no file is written or read): the geometry's record scan, the marker, the bounds it
// derives and the checks it makes of them are fuzzed as well, and so are the chain judgement and
// the steps in both 64 KB of a 256 KB image. The module file is read from memory. Any read or
// write outside a buffer is caught by the sanitizers, and a step that placed or released a
// module and left a damaged chain behind stops the run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "components/catalogue.h"
#include "image/chain.h"
#include "image/edit_session.h"
#include "image/insert.h"
#include "image/listing.h"
#include "image/release.h"
#include "tests/support/sample_image.h"
#include "lzh/module_format.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kLead = 8;  // the bytes that describe the image and the operations

SampleImage layout_from(const std::uint8_t* lead) {
    SampleImage layout;
    layout.size = (lead[0] & 1) ? kLargeImageSize : kSmallestImageSize;
    layout.marker = (lead[0] & 2) != 0;
    layout.record = (lead[0] & 4) != 0;
    layout.system_bios = (lead[0] & 8) != 0;
    layout.bios.data.assign(static_cast<std::size_t>(lead[1] | (lead[2] << 8)) * 4, 0x5A);
    layout.decompression_offset = static_cast<std::uint16_t>(lead[3] | (lead[4] << 8));
    layout.area_end = static_cast<std::uint16_t>(lead[5] | (lead[6] << 8));
    return layout;
}

// A step that changed the window never leaves its chain damaged (it judged the result first).
void expect_sound_window(const EditSession& image) {
    if (judge_chain(window_chain_bank(image)).stop == ChainStop::Damaged) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kLead) return 0;
    const SampleImage layout = layout_from(data);
    const std::uint8_t operations = data[7];
    data += kLead;
    size -= kLead;
    const std::size_t module_size = size / 4;
    // Most inputs keep the lead bytes of the one before: the image around the module area is
    // built again only when they change.
    static std::vector<std::uint8_t> lead_built;
    static std::vector<std::uint8_t> built;
    if (lead_built.empty() || !std::equal(lead_built.begin(), lead_built.end(), data - kLead)) {
        lead_built.assign(data - kLead, data - 1);
        built = build_sample_image(layout);
    }
    std::vector<std::uint8_t> bytes = built;
    const std::size_t origin = std::min<std::size_t>(sample_area_origin(layout), bytes.size());
    std::copy_n(data + module_size, std::min(size - module_size, bytes.size() - origin), bytes.begin() + origin);

    std::string out, err;
    Console console = capturing_console(&out, &err);
    EditSession image;
    if (!start_session_on_bytes(image, "FUZZ.BIN", bytes, bytes.size())) return 0;
    // The module file's own load segment, so that an insertion meets a module to replace as often
    // as the image holds one.
    const std::uint16_t segment = module_size >= kFieldLoadSegment + 2 ? load_segment_of(data) : 0x7000;
    for (int i = 0; i < 4; ++i) {
        switch ((operations >> (2 * i)) & 3) {
            case 0:
                list_modules(console, image, label_for_segment);
                break;
            case 1:
                if (release_module(console, image, segment, "VGA") == ReleaseResult::Released) expect_sound_window(image);
                break;
            default: {
                if (module_size == 0) break;
                File stream(fmemopen(const_cast<std::uint8_t*>(data), module_size, "rb"));
                if (stream == nullptr) break;
                ModuleFile module{std::move(stream), "NEW.ROM"};
                if (insert_module(console, image, module, segment, image.name) == InsertResult::Placed) {
                    expect_sound_window(image);
                }
                break;
            }
        }
    }
    commit_edit_session(image);  // writes nothing: the session has no file
    return 0;
}
