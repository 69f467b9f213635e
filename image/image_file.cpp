// Opening an image file: the lock, the first bytes and the geometry.
#include "image/image_file.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "platform/console.h"
#include "platform/system_reason.h"

namespace {

// Reads the file's first bytes, up to kGeometryReach or its end; false when a read fails
// (`errno` says why).
bool read_first_bytes(std::FILE* file, std::uint64_t size, ImageBytes& bytes) {
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kGeometryReach)));
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    if (got < bytes.size() && std::ferror(file)) {
        std::clearerr(file);  // keeps `errno`
        return false;
    }
    // A file cut short since its size was taken reads as erased bytes behind what it still holds.
    std::memset(bytes.data() + got, 0xFF, bytes.size() - got);
    return true;
}

}  // namespace

bool open_image_bytes(std::span<const std::uint8_t> bytes, std::uint64_t file_size, OpenedImage& opened) {
    opened = OpenedImage{};
    const std::optional<ImageGeometry> geometry = find_geometry(bytes, file_size);
    if (!geometry) return false;
    opened.geometry = *geometry;
    // The banks must lie in the bytes: what the file holds beyond those given reads as erased.
    const std::size_t reach = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kGeometryReach));
    opened.bytes = copy_of_bytes(bytes.first(std::min(bytes.size(), reach)), reach);
    return true;
}

void print_open_failure(Console& console, const std::string& name, int error) {
    if (error == ENOENT) return;
    if (!console.line.empty()) console_write(console, "\n");  // after the message without a line feed
    console_error_printf(console, "Can't open %s: %s\n", name.c_str(), std::strerror(error));
}

SetupResult open_image(Console& console, const std::string& name, ImageAccess access, OpenedImage& opened) {
    opened = OpenedImage{};
    LockedImage locked = open_locked_image(
        name, [&] { console_error_printf(console, "Waiting for another run on %s to finish...\n", name.c_str()); },
        access);
    if (locked.other_kind != nullptr) {
        console_error_printf(console, "%s is %s, not a file: it cannot be an image.\n", name.c_str(), locked.other_kind);
        return SetupResult::NotAFile;
    }
    if (locked.in_use) {
        const std::string reason = system_reason(errno);
        console_error_printf(console, "%s is in use by another program, which keeps others from opening it: %s.\n",
                             name.c_str(), reason.c_str());
        return SetupResult::InUse;
    }
    if (locked.file == nullptr) {
        opened.open_error = errno;
        return SetupResult::NotFound;
    }
    const std::uint64_t size = file_size(locked.file.get()).value_or(0);
    if (size < kSmallestImageSize) {
        console_error_printf(console, "%s is %" PRIu64 " bytes long, too short for a BIOS image (128 KB or 256 KB).\n",
                             name.c_str(), size);
        return SetupResult::TooShort;
    }
    if (!read_first_bytes(locked.file.get(), size, opened.bytes)) {
        console_error_printf(console, "Can't read %s: %s\n", name.c_str(), std::strerror(errno));
        opened.bytes.clear();
        return SetupResult::ReadFailed;
    }
    const std::optional<ImageGeometry> geometry = find_geometry(opened.bytes, size);
    opened.file = std::move(locked.file);
    opened.read_only = locked.read_only;
    opened.geometry = *geometry;
    return SetupResult::Ready;
}
