// Fuzz target: arbitrary bytes as an option ROM given to the header reader, every problem put
// in words and the summary line made.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "components/option_rom.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const OptionRom rom = read_option_rom(data, size);
    std::size_t previous = 0;
    for (std::size_t i = 0; i < rom.images.size(); ++i) {
        // Images begin inside the data, each past the one before.
        if (rom.images[i].offset >= size || (i > 0 && rom.images[i].offset <= previous)) std::abort();
        previous = rom.images[i].offset;
    }
    std::string text = option_rom_summary(rom, "the file");
    for (const RomProblem& problem : rom.problems) text += describe_rom_problem(problem, rom, "the file");
    static volatile std::size_t kept;
    kept = text.size();  // so that the texts are made
    return 0;
}
