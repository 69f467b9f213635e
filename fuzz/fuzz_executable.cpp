// Fuzz target: arbitrary bytes as a DOS executable whose payload is taken out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "components/exe_payload.h"
#include "platform/console.h"
#include "platform/environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = [] {
        char name[] = "/tmp/kelpix-fuzz-XXXXXX";
        const char* made = ::mkdtemp(name);
        if (made == nullptr || ::chdir(made) != 0) std::abort();
        return std::string(made);
    }();
    (void)folder;  // made once, and the current directory from then on
    const std::string executable = std::string("CPUCODE.EXE");
    std::FILE* file = std::fopen(executable.c_str(), "wb");
    if (file == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    std::string out, err;
    Console console = capturing_console(&out, &err);
    const Environment environment;
    extract_exe_payload(console, environment, executable, "CPUCODE.BIN");
    return 0;
}
