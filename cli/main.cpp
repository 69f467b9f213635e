// The kelpix executable: hands the command line and the environment to the run driver.
#include <new>
#include <string>
#include <vector>

#include "cli/run_driver.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/memory.h"
#include "platform/signal_cleanup.h"
#include "platform/standard_descriptors.h"

int main(int argc, char** argv) {
    keep_freed_memory();
    // Before any file is opened: no file of the run may take the number of a closed standard
    // descriptor, or console text would be written into it.
    open_missing_standard_descriptors();
    install_signal_handlers();
    Console console;
    try {
        std::vector<std::string> arguments = arguments_from_process(argc, argv);
        Environment environment = environment_from_process();
        return run_kelpix(arguments, environment, console);
    } catch (const std::bad_alloc&) {
        // Memory ran out somewhere in the run. Every owner on the way here has done its part:
        // the run's own files are deleted and the image is as it was (platform/memory.h).
        console_last_words(console, kOutOfMemory);
        return 1;
    }
}
