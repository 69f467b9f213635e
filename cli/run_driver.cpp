// The run driver.
#include "cli/run_driver.h"

#include "cli/startup.h"
#include "image/geometry.h"

int run_kelpix(const std::vector<std::string>& arguments, const Environment& environment, Console& console) {
    StartupResult start = start_up(console, arguments, environment);
    if (start.outcome != StartupOutcome::Proceed) {
        console_flush(console);
        return start.exit_status;
    }
    ImageState image;
    SetupResult setup = setup_image(console, start.image_name, image);
    if (setup != SetupResult::Ready) {
        console_flush(console);
        return 1;
    }
    close_image(image);
    console_flush(console);
    return 0;
}
