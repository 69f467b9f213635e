// The table of files to remove when the console ends the run (Ctrl-C, Ctrl-Break, a closed
// console window, logoff, shutdown), and its console control handler.
//
// Windows runs a console control handler on a thread of its own, at any moment of the main
// thread's work. The handler takes the table's lock and keeps it: a `SignalHold` of the main
// thread finishes its step first (a file made and entered, a rename and its removal from the
// table), and no step starts after the handler has begun. It then removes the table's files
// and hands the event on to the system's default handler, which ends the process.
#include "platform/signal_cleanup.h"

#include <cstring>
#include <mutex>

#include "platform/windows/host.h"

namespace {

struct Slot {
    volatile LONG used = 0;                  // the name is complete and is to be removed
    char path[kSignalCleanupPathSize] = {};  // zero-terminated UTF-8 name of the file
};

// The globals of the system: the control handler can reach nothing else (see the header).
Slot g_slots[kSignalCleanupSlots];
std::recursive_mutex g_hold;  // held by a SignalHold, and for good by a handler that has begun

BOOL WINAPI remove_files_and_end(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
    }
    g_hold.lock();  // never given back: the process ends with this event
    for (Slot& slot : g_slots) {
        if (slot.used) ::DeleteFileW(widen(slot.path).c_str());
    }
    // Then the folders entered, emptied by the pass before.
    for (Slot& slot : g_slots) {
        if (slot.used) ::RemoveDirectoryW(widen(slot.path).c_str());
    }
    return FALSE;  // the default handler ends the process
}

}  // namespace

void install_signal_handlers() {
    // A process started with Ctrl-C ignored keeps ignoring it: the system then calls no handler.
    ::SetConsoleCtrlHandler(remove_files_and_end, TRUE);
}

bool signal_cleanup_add(const std::string& path) {
    if (path.size() >= kSignalCleanupPathSize || path.find('\0') != std::string::npos) return false;
    std::lock_guard<std::recursive_mutex> held(g_hold);
    for (Slot& slot : g_slots) {
        if (slot.used) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.used = 1;
        return true;
    }
    return false;
}

void signal_cleanup_remove(const std::string& path) {
    std::lock_guard<std::recursive_mutex> held(g_hold);
    for (Slot& slot : g_slots) {
        if (slot.used && path == slot.path) {
            slot.used = 0;
            return;
        }
    }
}

SignalHold::SignalHold() : previous{} { g_hold.lock(); }

SignalHold::~SignalHold() { g_hold.unlock(); }
