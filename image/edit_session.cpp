// The edit session: the set-up, the window's move and write-back, and the commit.
#include "image/edit_session.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <tuple>

#include "platform/console.h"
#include "platform/file_identity.h"
#include "platform/image_lock.h"
#include "platform/leftovers.h"

namespace {

bool write_at(std::FILE* file, std::uint64_t offset, const std::uint8_t* buffer, std::size_t count) {
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fwrite(buffer, 1, count, file) == count;
}

// The window on `origin`.
void set_window(EditSession& session, std::uint32_t origin) {
    session.window_origin = origin;
    session.window = std::span<std::uint8_t>(session.bytes).subspan(origin, kWindowSize);
}

// "Can't make a working copy of %s: it is written in place.\n", where notices are said.
void say_written_in_place(const EditSession& session) {
    if (session.notices != nullptr) {
        console_error_printf(*session.notices, "Can't make a working copy of %s: it is written in place.\n",
                             session.name.c_str());
    }
}

// The file the run's writes go to: the working copy, made by the first write, or the image
// itself when its folder takes none. Null when neither can be had, or when the image is no
// longer the file the set-up read (another program changed its size since).
std::FILE* write_target(EditSession& session) {
    if (session.in_place) return session.file.get();
    if (session.working.stream != nullptr) return session.working.stream.get();
    if (file_size(session.file.get()).value_or(0) != session.geometry.file_size) return nullptr;
    if (!session.output.empty()) {
        // What runs ended by force left beside the output is in no live run's use.
        remove_leftovers(session.output, true);
        if (make_working_copy_for(session.working, session.file.get(), session.output) == WorkingCopyStart::Made) {
            return session.working.stream.get();
        }
        session.commit_error = errno;
        return nullptr;
    }
    switch (make_working_copy(session.working, session.file.get(), session.name)) {
        case WorkingCopyStart::Made:
            return session.working.stream.get();
        case WorkingCopyStart::FolderNotWritable:
            session.in_place = true;
            say_written_in_place(session);
            return session.file.get();
        case WorkingCopyStart::Failed:
            break;
    }
    return nullptr;
}

// The notice of the first write of bytes alone that stand for an image written in place (a dry run's).
void give_in_place_notice(EditSession& session) {
    if (session.notice_in_place) say_written_in_place(session);
    session.notice_in_place = false;
}

// Starts the session on the image `opened`, the window on its first bank.
void start_session(EditSession& session, const std::string& name, OpenedImage& opened) {
    session.name = name;
    session.file = std::move(opened.file);
    session.read_only = opened.read_only;
    session.geometry = opened.geometry;
    session.bytes = std::move(opened.bytes);
    session.window_bank = session.geometry.first_bank;
    set_window(session, session.geometry.first_origin);
}

// Opens the image of a run for `access` and starts the session on it, the window on its first
// bank; a name that does not open says "%s file not found" (no line feed) on standard output,
// and the system's reason where it is not a missing file.
SetupResult open_session(Console& console, const std::string& name, ImageAccess access, EditSession& session) {
    session = EditSession{};
    OpenedImage opened;
    const SetupResult result = open_image(console, name, access, opened);
    if (result == SetupResult::NotFound) {
        console_printf(console, "%s file not found", name.c_str());
        print_open_failure(console, name, opened.open_error);
    }
    if (result == SetupResult::Ready) start_session(session, name, opened);
    return result;
}

}  // namespace

SetupResult open_edit_session(Console& console, const std::string& name, EditSession& session) {
    return open_session(console, name, ImageAccess::Edit, session);
}

SetupResult open_output_session(Console& console, const std::string& name, const std::string& output,
                                const std::string& shown_output, EditSession& session) {
    const auto lock_output = [&] {
        return lock_existing_file(output, [&] {
            console_error_printf(console, "Waiting for another run on %s to finish...\n", shown_output.c_str());
        });
    };
    // The two locks in the order of the files' identities (platform/image_lock.h).
    const std::optional<FileIdentity> output_identity = identity_of(output);
    const std::optional<FileIdentity> image_identity = identity_of(name);
    const bool output_first = output_identity && image_identity &&
                              std::tie(output_identity->device, output_identity->number) <
                                  std::tie(image_identity->device, image_identity->number);
    File output_lock = output_first ? lock_output() : File();
    const SetupResult result = open_session(console, name, ImageAccess::Read, session);
    if (result != SetupResult::Ready) return result;
    session.output_lock = output_first ? std::move(output_lock) : lock_output();
    session.read_only = false;  // the image is read only; the output takes the writes
    session.output = output;
    return result;
}

SetupResult open_dry_run_session(Console& console, const std::string& name, EditSession& session, File& lock) {
    const SetupResult result = open_session(console, name, ImageAccess::Read, session);
    if (result != SetupResult::Ready) return result;
    lock = std::move(session.file);  // the session stands on the bytes alone
    const std::string target = image_target(lock.get(), name);
    session.read_only = !may_write_file(target);
    session.notice_in_place = !may_make_file_beside(target);
    return result;
}

bool start_session_on_bytes(EditSession& session, const std::string& name, std::span<const std::uint8_t> bytes,
                            std::uint64_t file_size) {
    session = EditSession{};
    OpenedImage opened;
    if (!open_image_bytes(bytes, file_size, opened)) return false;
    start_session(session, name, opened);
    return true;
}

ChainBank window_chain_bank(const EditSession& session) {
    return {session.window, session.geometry.area_start, session.geometry.area_end, session.window_origin};
}

std::optional<ChainBank> other_chain_bank(const EditSession& session) {
    if (!has_two_banks(session.geometry)) return std::nullopt;
    const std::uint32_t origin = session.window_origin == 0 ? kSecondBankOrigin : 0;
    return chain_bank_at(session.geometry, session.bytes, origin);
}

bool move_to_second_bank(EditSession& session, bool write_first) {
    if ((write_first || session.window_dirty) && !write_back(session)) return false;
    set_window(session, kSecondBankOrigin);
    session.window_bank += 1;
    session.window_dirty = false;
    return true;
}

bool write_back(EditSession& session) {
    if (session.file == nullptr && !session.read_only) {
        // Bytes alone: the edit stays where it is.
        give_in_place_notice(session);
        session.window_dirty = false;
        return true;
    }
    std::FILE* target = session.read_only || session.write_failed ? nullptr : write_target(session);
    const bool ok = target != nullptr && write_at(target, session.window_origin, session.window.data(), kWindowSize) &&
                    std::fflush(target) == 0;
    if (ok) {
        session.window_dirty = false;
    } else {
        session.write_failed = true;
    }
    return ok;
}

bool write_other_bank(EditSession& session, std::span<const std::uint8_t> bank) {
    const std::optional<ChainBank> other = other_chain_bank(session);
    if (!other || bank.size() != kWindowSize || session.read_only || session.write_failed) {
        session.write_failed = true;
        return false;
    }
    if (session.file == nullptr) give_in_place_notice(session);
    std::FILE* target = session.file == nullptr ? nullptr : write_target(session);
    if (session.file != nullptr &&
        (target == nullptr || !write_at(target, other->file_origin, bank.data(), kWindowSize) || std::fflush(target) != 0)) {
        session.write_failed = true;
        return false;
    }
    std::memcpy(session.bytes.data() + other->file_origin, bank.data(), kWindowSize);
    return true;
}

bool commit_edit_session(EditSession& session) {
    // The output is written even when the run changed nothing: a copy of the image.
    if (!session.output.empty() && session.working.stream == nullptr && !session.write_failed &&
        write_target(session) == nullptr) {
        session.write_failed = true;
    }
    if (session.working.stream != nullptr) {
        if (session.write_failed) {
            discard_working_copy(session.working);
        } else if (!commit_working_copy(session.working, session.file.get(),
                                        session.output.empty() ? CommitOwner::Image : CommitOwner::Run)) {
            session.write_failed = true;
            session.commit_error = errno;
        }
    }
    session.file.reset();  // releases the lock
    session.output_lock.reset();  // and the output's, which now holds the result or is as it was
    return !session.write_failed;
}
