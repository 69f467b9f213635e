// A page has no signals, so there is nothing to enter for one, nor to hold off.
//
// In the browser a run ends only by returning to the page, which then removes every file of the
// run from the in-memory file system itself, or by the page's module failing as a whole, after
// which the page makes a new module with a new file system. No handler is installed; every file
// is "entered" at once and the hold does nothing.
#include "platform/signal_cleanup.h"

void install_signal_handlers() {}

bool signal_cleanup_add(const std::string&) { return true; }

void signal_cleanup_remove(const std::string&) {}

SignalHold::SignalHold() : previous{} {}

SignalHold::~SignalHold() = default;
