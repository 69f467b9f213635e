// Image geometry: set-up, the window's two file operations, and close.
#include "image/geometry.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/image_lock.h"
#include "platform/system_reason.h"
#include "lzh/module_format.h"
#include "platform/little_endian.h"

namespace {

// Reads up to `count` bytes at `offset`; returns how many were read.
std::size_t read_at(std::FILE* file, std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return 0;
    return std::fread(buffer, 1, count, file);
}

bool write_at(std::FILE* file, std::uint64_t offset, const std::uint8_t* buffer, std::size_t count) {
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fwrite(buffer, 1, count, file) == count;
}

// Finds "*BBSS*" in the scan range and takes the decompression-block offset and the
// module-area end from the first record found.
// False when the record's bytes beyond the scan range could not be read.
bool find_boot_record(ImageState& image, std::uint32_t& area_end) {
    const std::uint8_t* scan = image.window.data();  // holds the scan range
    const std::size_t signature_size = std::strlen(kBootRecordSignature);
    const std::uint8_t* const last = scan + (kScanSize - signature_size);  // the last place it can start
    for (const std::uint8_t* at = scan; at <= last; ++at) {
        // Only the places holding the signature's first character are compared in full.
        at = static_cast<const std::uint8_t*>(std::memchr(at, kBootRecordSignature[0], static_cast<std::size_t>(last - at) + 1));
        if (at == nullptr) return true;
        if (std::memcmp(at, kBootRecordSignature, signature_size) != 0) continue;
        const std::uint32_t pos = static_cast<std::uint32_t>(at - scan);
        std::uint8_t record[14];
        if (pos + sizeof record <= kScanSize) {
            std::memcpy(record, scan + pos, sizeof record);
        } else if (!read_image_bytes(image.file.get(), image.image_base + kScanOffset + pos, record, sizeof record)) {
            return false;
        }
        image.record_found = true;
        image.record_offset = pos;
        image.decompression_offset = read_le16(record + 8);
        area_end = read_le16(record + 12);
        return true;
    }
    return true;
}

// The decompression block's offset within the image's last 64 KB.
std::uint32_t decompression_block_offset(const ImageState& image) {
    return image.decompression_offset == 0xFFFF ? kDefaultDecompressionOffset : image.decompression_offset;
}

// Whether the geometry just derived, and the window just loaded, let steps edit the image.
EditRefusal check_geometry(const ImageState& image) {
    if (!image.marker_found) {
        const std::uint8_t* start = image.window.data() + image.area_start;
        const bool erased = std::all_of(start, start + kHeaderBytes, [](std::uint8_t b) { return b == 0xFF; });
        if (!erased && !has_module_method(start)) return EditRefusal::NoChainAtStart;
    } else if (image.image_base == 0 && image.area_end > decompression_block_offset(image)) {
        return EditRefusal::AreaPastDecompression;
    }
    return EditRefusal::None;
}

// The file the run's writes go to: the working copy, made by the first write, or the image
// itself when its folder takes none. Null when neither can be had.
std::FILE* write_target(ImageState& image) {
    if (image.in_place) return image.file.get();
    if (image.working.stream != nullptr) return image.working.stream.get();
    switch (make_working_copy(image.working, image.file.get(), image.name)) {
        case WorkingCopyStart::Made:
            return image.working.stream.get();
        case WorkingCopyStart::FolderNotWritable:
            image.in_place = true;
            if (image.notices != nullptr) {
                console_error_printf(*image.notices, "Can't make a working copy of %s: it is written in place.\n",
                                     image.name.c_str());
            }
            return image.file.get();
        case WorkingCopyStart::Failed:
            break;
    }
    return nullptr;
}

// The file that holds the run's current bytes: the working copy once the first write has made
// it, else the image (which a run without a working copy writes in place).
std::FILE* current_bytes(const ImageState& image) {
    return image.working.stream != nullptr ? image.working.stream.get() : image.file.get();
}

}  // namespace

void print_open_failure(Console& console, const std::string& name, int error) {
    if (error == ENOENT) return;
    if (!console.line.empty()) console_write(console, "\n");  // after the message without a line feed
    console_error_printf(console, "Can't open %s: %s\n", name.c_str(), std::strerror(error));
}

void print_edit_refusal(Console& console, const ImageState& image) {
    switch (image.edit_refusal) {
        case EditRefusal::NoChainAtStart:
            console_error_printf(console, "%s holds no module chain at its start: it is not an image this tool can edit.\n",
                                 image.name.c_str());
            break;
        case EditRefusal::AreaPastDecompression:
            console_error_printf(console,
                                 "%s: its boot-block record puts the module-area end at %04Xh, past the decompression "
                                 "block at %04Xh: it is not an image this tool can edit.\n",
                                 image.name.c_str(), static_cast<unsigned>(image.area_end),
                                 static_cast<unsigned>(decompression_block_offset(image)));
            break;
        case EditRefusal::None:
            break;
    }
}

bool read_image_bytes(std::FILE* file, std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
    const std::size_t got = std::fread(buffer, 1, count, file);
    if (got < count && std::ferror(file)) {
        std::clearerr(file);  // keeps `errno`
        return false;
    }
    std::memset(buffer + got, 0xFF, count - got);
    return true;
}

SetupResult open_image_locked(Console& console, const std::string& name, ImageState& image, ImageAccess access) {
    image = ImageState{};
    image.name = name;
    LockedImage locked = open_locked_image(
        name, [&] { console_error_printf(console, "Waiting for another run on %s to finish...\n", name.c_str()); },
        access);
    if (locked.other_kind != nullptr) {
        console_error_printf(console, "%s is %s, not a file: it cannot be an image.\n", name.c_str(), locked.other_kind);
        return SetupResult::NotAFile;
    }
    if (locked.in_use) {
        const std::string reason = system_reason(errno);
        console_error_printf(console, "%s is in use by another program, which keeps others from opening it: %s.\n", name.c_str(),
                             reason.c_str());
        return SetupResult::InUse;
    }
    image.file = std::move(locked.file);
    image.read_only = locked.read_only;
    return image.file != nullptr ? SetupResult::Ready : SetupResult::NotFound;
}

SetupResult setup_image(Console& console, const std::string& name, ImageState& image) {
    const SetupResult opened = open_image_locked(console, name, image, ImageAccess::Edit);
    if (opened == SetupResult::NotFound) {
        const int error = errno;
        console_printf(console, "%s file not found", name.c_str());
        print_open_failure(console, name, error);
    }
    if (opened != SetupResult::Ready) return opened;
    return find_module_area(console, image);
}

SetupResult find_module_area(Console& console, ImageState& image) {
    const std::string& name = image.name;
    image.file_size = file_size(image.file.get()).value_or(0);
    if (image.file_size < kSmallestImageSize) {
        console_error_printf(console, "%s is %" PRIu64 " bytes long, too short for a BIOS image (128 KB or 256 KB).\n",
                       name.c_str(), image.file_size);
        image.file.reset();
        return SetupResult::TooShort;
    }
    image.window.resize(kWindowSize);  // the reads below write every byte before it is looked at
    image.image_base = image.file_size == kLargeImageSize ? kLargeImageBase : 0;
    // A read that fails is no erased space: the image is not edited on what was not read.
    auto unreadable = [&] {
        console_error_printf(console, "Can't read %s: %s\n", name.c_str(), std::strerror(errno));
        image.file.reset();
        return SetupResult::ReadFailed;
    };

    std::uint32_t area_end = kDefaultAreaEnd;
    if (!read_image_bytes(image.file.get(), image.image_base + kScanOffset, image.window.data(), kScanSize) ||
        !find_boot_record(image, area_end)) {
        return unreadable();
    }

    // The decompression block lies in the image's last 64 KB.
    const std::uint64_t block = image.image_base + kBankSize + decompression_block_offset(image);
    if (!read_image_bytes(image.file.get(), block, image.window.data(), 256)) return unreadable();
    const std::size_t marker_size = std::strlen(kDecompressionMarker);
    image.marker_found = std::memcmp(image.window.data(), kDecompressionMarker, marker_size) == 0 &&
                         image.window[marker_size] == 0;

    if (image.marker_found && has_two_banks(image)) {
        image.area_start = 0;
        image.area_end = kWindowSize;
        image.window_origin = 0;
    } else if (image.marker_found) {
        std::uint8_t header[kFieldCompressedSize + 4];
        if (!read_image_bytes(image.file.get(), 0, header, sizeof header)) return unreadable();
        // The system BIOS module's whole length, in 32 bits.
        const std::uint32_t span = static_cast<std::uint32_t>(module_length(header));
        image.area_start = span > kBankSize ? span - 0xFFFF : 0;
        image.area_end = area_end;
        image.window_origin = kSecondBankOrigin;
    } else {
        image.area_start = 0;
        image.area_end = kNoMarkerAreaEnd;
        image.window_origin = 0;
    }
    image.window_bank = image.marker_found ? 1 : 0;

    if (!read_image_bytes(image.file.get(), image.window_origin, image.window.data(), kWindowSize)) return unreadable();
    image.edit_refusal = check_geometry(image);
    return SetupResult::Ready;
}

bool load_second_bank(ImageState& image) {
    image.window_origin = kSecondBankOrigin;
    image.window_bank += 1;
    image.window_dirty = false;
    std::FILE* source = current_bytes(image);
    return read_at(source, image.window_origin, image.window.data(), kWindowSize) == kWindowSize;
}

std::optional<std::uint32_t> read_other_bank(const ImageState& image, ImageWindow& bank) {
    if (!has_two_banks(image) || image.file == nullptr) return std::nullopt;
    const std::uint32_t origin = image.window_origin == 0 ? kSecondBankOrigin : 0;
    bank.resize(kWindowSize);  // the read writes every byte, FFh where the file ends
    if (!read_image_bytes(current_bytes(image), origin, bank.data(), kWindowSize)) return std::nullopt;
    return origin;
}

bool move_to_second_bank(ImageState& image, bool write_first) {
    if ((write_first || image.window_dirty) && !write_back(image)) return false;
    if (load_second_bank(image)) return true;
    image.write_failed = true;  // the window holds no bank to edit on
    return false;
}

ChainBank window_chain_bank(const ImageState& image) {
    return {std::span<const std::uint8_t>(image.window), image.area_start, image.area_end, image.window_origin};
}

std::optional<OtherBank> read_other_chain_bank(const ImageState& image) {
    OtherBank other;
    const std::optional<std::uint32_t> origin = read_other_bank(image, other.bytes);
    if (!origin) return std::nullopt;
    other.bank = {std::span<const std::uint8_t>(other.bytes), image.area_start, image.area_end, *origin};
    return other;
}

bool write_back(ImageState& image) {
    std::FILE* target = image.read_only || image.file == nullptr || image.write_failed ? nullptr : write_target(image);
    const bool ok = target != nullptr && write_at(target, image.window_origin, image.window.data(), kWindowSize) &&
                    std::fflush(target) == 0;
    if (ok) {
        image.window_dirty = false;
    } else {
        image.write_failed = true;
    }
    return ok;
}

bool write_other_bank(ImageState& image, const ImageWindow& bank) {
    const bool allowed = has_two_banks(image) && bank.size() == kWindowSize && !image.read_only &&
                         image.file != nullptr && !image.write_failed;
    std::FILE* target = allowed ? write_target(image) : nullptr;
    const std::uint32_t origin = image.window_origin == 0 ? kSecondBankOrigin : 0;
    const bool ok = target != nullptr && write_at(target, origin, bank.data(), kWindowSize) && std::fflush(target) == 0;
    if (!ok) image.write_failed = true;
    return ok;
}

bool close_image(ImageState& image) {
    if (image.working.stream != nullptr) {
        if (image.write_failed) {
            discard_working_copy(image.working);
        } else if (!commit_working_copy(image.working, image.file.get())) {
            image.write_failed = true;
            image.commit_error = errno;
        }
    }
    image.file.reset();  // releases the lock
    image.window.clear();
    image.window.shrink_to_fit();
    return !image.write_failed;
}
