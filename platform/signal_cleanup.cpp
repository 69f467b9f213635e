// The table of files to remove on a terminating signal, and its handlers.
#include "platform/signal_cleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// Table: the signals that end a run => removal of the table's files, then the default action.
constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct Slot {
    volatile std::sig_atomic_t used = 0;   // the name is complete and is to be removed
    char path[kSignalCleanupPathSize] = {};  // zero-terminated name of the file
};

// The one global of the system: the handler can reach nothing else (see the header).
Slot g_slots[kSignalCleanupSlots];

sigset_t terminating_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kTerminatingSignals) sigaddset(&set, signal_number);
    return set;
}

extern "C" void remove_files_and_end(int signal_number) {
    for (Slot& slot : g_slots) {
        if (slot.used) ::unlink(slot.path);
    }
    // Then the folders entered, emptied by the pass before.
    for (Slot& slot : g_slots) {
        if (slot.used) ::rmdir(slot.path);
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    // The signal is held while its handler runs: it ends the process as soon as this returns.
    ::raise(signal_number);
}

void ignore(int signal_number) {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_signal_handlers() {
    for (int signal_number : kTerminatingSignals) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_files_and_end;
        action.sa_mask = terminating_set();  // one handler at a time
        ::sigaction(signal_number, &action, nullptr);
    }
    ignore(SIGPIPE);
    ignore(SIGXFSZ);
}

bool signal_cleanup_add(const std::string& path) {
    if (path.size() >= kSignalCleanupPathSize || path.find('\0') != std::string::npos) return false;
    for (Slot& slot : g_slots) {
        if (slot.used) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.used = 1;
        return true;
    }
    return false;
}

void signal_cleanup_remove(const std::string& path) {
    for (Slot& slot : g_slots) {
        if (slot.used && path == slot.path) {
            slot.used = 0;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            return;
        }
    }
}

static_assert(sizeof(sigset_t) <= sizeof(SignalHold::previous) && alignof(sigset_t) <= alignof(std::max_align_t),
              "the saved mask fits the hold");

SignalHold::SignalHold() {
    const sigset_t set = terminating_set();
    sigset_t saved;
    sigemptyset(&saved);
    ::sigprocmask(SIG_BLOCK, &set, &saved);
    std::memcpy(previous, &saved, sizeof saved);
}

SignalHold::~SignalHold() {
    sigset_t saved;
    std::memcpy(&saved, previous, sizeof saved);
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
}
