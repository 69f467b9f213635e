// Fuzz target: arbitrary bytes as a DOS executable whose payload is taken out.
#include <cstdint>
#include <string>

#include "components/exe_payload.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!write_scratch_file("CPUCODE.EXE", data, size)) return 0;
    std::string out, err;
    Console console = capturing_console(&out, &err);
    const Environment environment;
    extract_exe_payload(console, environment, "CPUCODE.EXE", "CPUCODE.BIN");
    return 0;
}
