// The compression driver: one input file becomes one member in the staging file, through a
// temporary member file in the current directory.
//
// The member is written in one pass. Its header is reserved first and rewritten in place once
// the sizes and the CRC are known, so the data never has to be held in memory. The encoder
// gives up (the overflow flag) as soon as its output would outgrow the input read so far; the
// input is then copied over the same data position instead, which covers every byte the
// encoder wrote. The temporary file is renamed to "bios.rom" only when it is complete, so a
// compression that fails leaves the previous staging file untouched; a failed compression
// deletes its temporary file itself, and the exit-time cleanup or a terminating signal deletes
// one that the run leaves behind.
#include "lzh/compress_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "lzh/compression_state.h"
#include "lzh/member_header.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/system_reason.h"

namespace {

constexpr std::size_t kStorePiece = 8192;  // bytes copied per read in the stored form

// Deletes a temporary file that will not become the staging file, closing it first when it is
// still open.
void discard_temporary(ExitCleanup& cleanup, File& stream, const std::string& path) {
    stream.reset();
    cleanup_delete(cleanup, path);
}

// Writes the header, H bytes and the two before them, at the output's current position, after
// storing H, the data CRC and the checksum in it.
void write_member_header(CompressionState& state) {
    std::uint8_t* header = state.header.data();
    const std::size_t end = kMemberLeadBytes + state.header_size;
    write_le16(header + end - kFieldCrcFromEnd, state.data_crc);
    header[kFieldHeaderSize] = state.header_size;
    header[kFieldChecksum] = header_checksum(header + kMemberLeadBytes, state.header_size);
    write_counted(state, header, end);
}

// Copies the whole input into the member data unchanged (the stored form). The input is read
// with plain reads, so its bytes enter the running CRC once, through the counted write.
void store_input(CompressionState& state) {
    state.original_size = 0;
    state.crc = 0;
    std::vector<std::uint8_t> piece(kStorePiece);
    for (;;) {
        std::size_t n = std::fread(piece.data(), 1, piece.size(), state.input.get());
        if (n < piece.size() && std::ferror(state.input.get()) && state.input_error == 0) state.input_error = errno;
        if (n == 0) break;
        write_counted(state, piece.data(), n);
        if (state.fatal != nullptr) return;
        state.original_size += static_cast<std::uint32_t>(n);
    }
    state.compressed_size = state.original_size;
}

// Places the output at `position`. A seek that fails (it writes the buffered bytes first) leaves
// the member unfinished: the driver does not stage it, and the first write or flush that fails
// after it still gives the message.
void seek_output(CompressionState& state, long position) {
    if (std::fseek(state.output.get(), position, SEEK_SET) != 0) state.seek_failed = true;
}

// Writes the member for the open input into the state's output, a new file: the header at
// offset 0, the data behind it. The name field and the load address of the header are already
// filled in.
void write_member(CompressionState& state, Lh5Workspace& workspace, std::size_t name_length) {
    std::uint8_t* header = state.header.data();
    header[kFieldNameLength] = static_cast<std::uint8_t>(name_length);
    state.header_size = static_cast<std::uint8_t>(name_length + kHeaderFixedSize);
    std::memcpy(header + kFieldMethod, kMethodLh5, kMethodLength);
    write_member_header(state);  // reserves the header; rewritten below
    if (state.fatal != nullptr) return;
    const long data_position = static_cast<long>(kMemberLeadBytes + state.header_size);

    state.compressed_size = 0;
    state.original_size = 0;
    state.overflow = false;
    state.crc = 0;
    encode_lh5(state, workspace);
    if (state.fatal != nullptr) return;
    if (state.overflow) {
        std::memcpy(header + kFieldMethod, kMethodLh0, kMethodLength);
        std::rewind(state.input.get());
        seek_output(state, data_position);
        store_input(state);
    }
    state.data_crc = state.crc;

    write_le32(header + kFieldCompressedSize, state.compressed_size);
    write_le32(header + kFieldOriginalSize, state.original_size);
    write_le16(header + kFieldLoadOffset, state.load_offset);
    write_le16(header + kFieldLoadSegment, state.load_segment);
    header[kFieldAttribute] = kAttribute;
    header[kFieldLevel] = kHeaderLevel;
    const std::size_t end = kMemberLeadBytes + state.header_size;
    header[end - kFieldSystemFromEnd] = kSystemIdentifier;
    write_le16(header + end - kFieldExtensionFromEnd, 0);  // no extended header
    seek_output(state, 0);
    write_member_header(state);
    // The data ends where the sizes say; the encoder never wrote past the stored data.
    seek_output(state, data_position + static_cast<long>(state.compressed_size));
}

// The input again, whole, from its start; nothing when it cannot be read as long as it was.
std::optional<std::vector<std::uint8_t>> read_whole_input(CompressionState& state) {
    std::vector<std::uint8_t> data(state.original_size);
    std::rewind(state.input.get());
    if (std::fread(data.data(), 1, data.size(), state.input.get()) != data.size()) return std::nullopt;
    if (std::fgetc(state.input.get()) != EOF) return std::nullopt;  // it grew since
    return data;
}

// The stronger encoder's data for the input just written as the member in the state's output,
// when it is smaller than that member's data: nothing when it is not, when there is no such
// stream, or when memory for it runs out.
std::optional<std::vector<std::uint8_t>> smaller_stream(Compressor& compressor, CompressionState& state) {
    try {
        std::optional<std::vector<std::uint8_t>> data = read_whole_input(state);
        if (!data) return std::nullopt;
        std::vector<std::uint8_t> stream;
        if (!encode_lh5_best(data->data(), data->size(), best_workspace_of(compressor), stream)) return std::nullopt;
        if (stream.size() >= state.compressed_size) return std::nullopt;
        return stream;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// Writes the member again, into a new temporary file, with `stream` as its -lh5- data and the
// header of the member written before (the same name, load address and CRC). The new file takes
// the old one's place and name; false, with the old member left as it was, when the new file
// cannot be made or written.
bool rewrite_member(CompressionState& state, ExitCleanup& cleanup, std::string& temporary_path,
                    const std::vector<std::uint8_t>& stream) {
    std::string path;
    File output = create_temporary_file(cleanup, path);
    if (output == nullptr) return false;
    std::swap(output, state.output);
    std::memcpy(state.header.data() + kFieldMethod, kMethodLh5, kMethodLength);
    write_le32(state.header.data() + kFieldCompressedSize, static_cast<std::uint32_t>(stream.size()));
    write_member_header(state);
    const bool written = state.fatal == nullptr &&
                         std::fwrite(stream.data(), 1, stream.size(), state.output.get()) == stream.size();
    if (!written) {
        // Back to the member written before, which is whole.
        state.fatal = nullptr;
        std::swap(output, state.output);
        discard_temporary(cleanup, output, path);
        return false;
    }
    discard_temporary(cleanup, output, temporary_path);
    temporary_path = path;
    state.compressed_size = static_cast<std::uint32_t>(stream.size());
    return true;
}

}  // namespace

// The compressed size is scaled by 1000 in three steps of ten; where a step would overflow
// 32 bits the original size is divided by ten instead, which keeps the quotient.
std::uint16_t compression_ratio(std::uint32_t compressed, std::uint32_t original) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    constexpr std::uint32_t kLargestTimesTen = kMax / 10;  // 19999999h
    std::uint32_t a = compressed;
    std::uint32_t b = original;
    for (int step = 0; step < 3; ++step) {
        if (a <= kLargestTimesTen) a *= 10;
        else b /= 10;
    }
    if (a > kMax - b / 2) {
        a /= 2;
        b /= 2;
    }
    if (b == 0) return 0;
    return static_cast<std::uint16_t>((a + b / 2) / b);
}

Compression compress_to_staging_file(Compressor& compressor, Console& console, ExitCleanup& cleanup,
                                     const CompressionRequest& request) {
    const std::string& name = request.stored_name.empty() ? request.input_path : request.stored_name;
    if (name.size() > kMaxDisplayName) {
        // The name field cannot hold it; refused before anything is written.
        console_error_printf(console,
                             "Name too long %s: a module's name holds at most %zu bytes, this one has %zu; give the file "
                             "a shorter name (a link or a copy); nothing was added.\n",
                             name.c_str(), kMaxDisplayName, name.size());
        return {};
    }

    CompressionState state;
    // The core tells what happens as it happens; the compressor's texts for it are said here.
    state.listener = [&console, show_progress = request.show_progress](CompressionEvent event) {
        if (event == CompressionEvent::DepthRepaired) console_error(console, "17");
        else if (show_progress) console_error(console, ".");
    };

    std::string temporary_path;
    state.output = create_temporary_file(cleanup, temporary_path);
    if (state.output == nullptr) {
        return {.outcome = CompressOutcome::Fatal,
                .fatal = "Can't open temporary file",
                .reason = "No temporary member file could be made in " + current_folder() + ": " + std::strerror(errno) + "\n"};
    }
    // Ends the compression without a member: the temporary file goes, the staging file stays. A
    // fatal error says which file call failed, with the system's reason `error`.
    auto give_up = [&](CompressOutcome outcome, const char* message, int error = 0) {
        discard_temporary(cleanup, state.output, temporary_path);
        Compression compression{.outcome = outcome, .fatal = message};
        if (message != nullptr) {
            compression.reason = "The temporary member file " + temporary_path + " could not be written: " +
                                 (error != 0 ? std::strerror(error) : "the system gave no reason") + "\n";
        }
        return compression;
    };

    std::memcpy(state.header.data() + kFieldName, name.data(), name.size());
    LoadAddress address = parse_load_address(request.load_address_text);
    state.load_segment = address.segment;
    state.load_offset = address.offset;

    state.input = open_for_reading(request.input_path);
    if (state.input == nullptr) {
        console_error_printf(console, "Can't open %s\n", request.input_path.c_str());
        return give_up(CompressOutcome::NoMember, nullptr);
    }
    // The member's size fields hold 32 bits: a longer input cannot become a module, and read
    // whole it would only wrap its count.
    const std::optional<std::uint64_t> input_size = file_size(state.input.get());
    if (input_size && *input_size > std::numeric_limits<std::uint32_t>::max()) {
        console_error_printf(console, "%s is %llu bytes long, more than a module's size fields hold (4294967295); "
                             "nothing was added.\n", name.c_str(), static_cast<unsigned long long>(*input_size));
        return give_up(CompressOutcome::NoMember, nullptr);
    }
    if (request.show_progress) {
        console_printf(console, "Adding %s ", name.c_str());
        console_flush(console);
    }
    write_member(state, compressor.workspace, name.size());
    if (state.fatal == nullptr && state.input_error != 0) {
        // A read that failed is no end of the input: a member of a part of it is none.
        state.input.reset();
        console_error_printf(console, "Can't read %s: %s; nothing was added.\n", request.input_path.c_str(),
                             std::strerror(state.input_error));
        return give_up(CompressOutcome::NoMember, nullptr);
    }
    if (state.fatal != nullptr) {
        state.input.reset();
        return give_up(CompressOutcome::Fatal, state.fatal, state.fatal_error_number);
    }
    if (request.encoder == Encoder::Best && !state.seek_failed) {
        // The member just written stays unless the stronger encoder's data is smaller.
        if (std::optional<std::vector<std::uint8_t>> stream = smaller_stream(compressor, state)) {
            rewrite_member(state, cleanup, temporary_path, *stream);
        }
    }
    state.input.reset();

    std::uint16_t ratio = compression_ratio(state.compressed_size, state.original_size);
    if (request.show_progress) console_printf(console, " %d.%d%%\n", ratio / 10, ratio % 10);

    std::fputc(0x00, state.output.get());  // header size 0: the end of the member list
    // A temporary file is its owner's alone; the staging file is an ordinary file of the user's.
    give_usual_mode(state.output.get());
    bool failed = std::fflush(state.output.get()) != 0 || std::ferror(state.output.get()) != 0 || state.seek_failed;
    if (!request.keep_open) failed = !close_file(state.output) || failed;
    if (failed) return give_up(CompressOutcome::Fatal, "Can't write", errno);

    // rename replaces an existing staging file in one step. When it fails, "bios.rom" does not
    // hold this member: the caller is told as for an input that does not open, so that it never
    // takes an older staging file for this one, and the temporary file is deleted.
    if (cleanup_rename(cleanup, temporary_path, request.staging_path)) {
        if (request.staging_path != kStagingFileName) cleanup_keep_registered(cleanup, request.staging_path);
        if (state.output == nullptr) return {.outcome = CompressOutcome::Staged};
        std::rewind(state.output.get());
        return {.outcome = CompressOutcome::Staged, .staged = std::move(state.output)};
    }
    if (errno == EBUSY) {
        const std::string reason = system_reason(errno);
        console_error_printf(console, "Can't write %s: it is in use by another program, which keeps it from being replaced (%s)\n",
                             kStagingFileName, reason.c_str());
    } else {
        console_error_printf(console, "Can't write %s\n", kStagingFileName);
    }
    return give_up(CompressOutcome::NoMember, nullptr);
}
