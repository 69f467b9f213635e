// Fuzz target: data through the compressor and back through the decoder must come out equal.
//
// Bit 0 of the first byte chooses how the rest becomes the input. Clear: the rest is the
// input. Set: the rest is a recipe of byte pairs, each a literal or a copy from earlier in
// the input (its length and distance from the pair), so that the input is full of the long and
// overlapping matches that take the -lh5- form; random bytes alone are mostly stored.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lzh/lh5_decoder.h"
#include "lzh/compress_driver.h"
#include "platform/console.h"
#include "platform/files.h"
#include "scratch_file.h"

namespace {

// A recipe stops growing the input here: a module's worth, eight dictionaries, many blocks.
constexpr std::size_t kLargestInput = 64 * 1024;

std::vector<std::uint8_t> input_from(const std::uint8_t* data, std::size_t size) {
    if ((data[0] & 1) == 0) return std::vector<std::uint8_t>(data + 1, data + size);
    std::vector<std::uint8_t> input;
    for (std::size_t i = 1; i + 1 < size && input.size() < kLargestInput; i += 2) {
        const unsigned op = data[i];
        const unsigned arg = data[i + 1];
        if (op < 64 || input.empty()) {
            input.push_back(static_cast<std::uint8_t>(arg));
            continue;
        }
        // A copy of 3 to 258 bytes from up to 8192 back (the dictionary's reach and beyond).
        const std::size_t length = 3 + arg;
        const std::size_t distance = 1 + ((op - 64) * 53 + arg * 7) % std::min<std::size_t>(input.size(), 9000);
        const std::size_t from = input.size() - distance;
        input.resize(input.size() + length);
        std::uint8_t* bytes = input.data();
        for (std::size_t k = 0; k < length; ++k) bytes[from + distance + k] = bytes[from + k];
    }
    return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::string out, err;
    static Console console = capturing_console(&out, &err);
    static ExitCleanup cleanup;
    static Compressor compressor;  // one workspace for every input, as in a run
    static const std::unique_ptr<MemberDecoder> decoder = std::make_unique<MemberDecoder>();
    if (size < 1) return 0;
    const std::vector<std::uint8_t> input = input_from(data, size);
    if (!write_scratch_file("IN.BIN", input.data(), input.size())) return 0;
    out.clear();
    err.clear();
    const CompressionRequest request{.input_path = "IN.BIN", .load_address_text = "7000:0"};
    if (compress_to_staging_file(compressor, console, cleanup, request).outcome != CompressOutcome::Staged) return 0;
    File staged = open_file(kStagingFileName, "rb");
    if (staged == nullptr) return 0;
    std::vector<std::uint8_t> decoded;
    const DecodeSink sink = [&decoded](const std::uint8_t* bytes, std::size_t count) {
        decoded.insert(decoded.end(), bytes, bytes + count);
        return true;
    };
    MemberHeader header;
    const MemberCheck check = decode_member_file(*decoder, staged, sink, header);
    staged.reset();
    if (check.fault != MemberFault::None || decoded != input) __builtin_trap();
    return 0;
}
