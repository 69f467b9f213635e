// The kelpix executable: hands the command line and the environment to the run driver.
#include <string>
#include <vector>

#include "cli/run_driver.h"
#include "platform/console.h"
#include "platform/environment.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    Environment environment = environment_from_process();
    Console console;
    return run_kelpix(arguments, environment, console);
}
