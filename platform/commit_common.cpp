// The steps of making and discarding a working copy that are the same on every host.
#include "platform/commit.h"

#include "platform/signal_cleanup.h"

WorkingCopy::~WorkingCopy() { discard_working_copy(*this); }

WorkingCopy::WorkingCopy(WorkingCopy&& other) noexcept
    : path(std::move(other.path)), target(std::move(other.target)), stream(std::move(other.stream)) {
    other.path.clear();
}

WorkingCopy& WorkingCopy::operator=(WorkingCopy&& other) noexcept {
    if (this != &other) {
        discard_working_copy(*this);
        path = std::move(other.path);
        target = std::move(other.target);
        stream = std::move(other.stream);
        other.path.clear();
    }
    return *this;
}

WorkingCopyStart fill_working_copy(WorkingCopy& copy, std::FILE* image, const std::string& path,
                                   const std::string& target, File stream) {
    copy.path = path;
    copy.target = target;
    copy.stream = std::move(stream);
    if (!copy_whole_file(image, copy.stream.get()) || std::fflush(copy.stream.get()) != 0) {
        discard_working_copy(copy);
        return WorkingCopyStart::Failed;
    }
    return WorkingCopyStart::Made;
}

void discard_working_copy(WorkingCopy& copy) {
    copy.stream.reset();
    if (!copy.path.empty()) {
        SignalHold hold;
        remove_file(copy.path);
        signal_cleanup_remove(copy.path);
    }
    copy.path.clear();
}
