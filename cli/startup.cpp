// Program entry: banner, classification, usage text, `_last` lookup.
#include "cli/startup.h"

#include "components/catalogue.h"
#include "platform/ascii.h"

namespace {

constexpr const char* kBannerTitle = "KELPIX v1.12C\n";
constexpr const char* kBannerNotice = "BIOS image module editor: adds, replaces, releases and lists option ROM modules\n\n";

bool is_stand_alone(ComponentCode code) {
    return code != kCodeNone && catalogue_entry(code).stand_alone;
}

}  // namespace

std::string image_name_from_environment(const Environment& environment) {
    static constexpr char kName[] = "_last=";
    for (const std::string& entry : environment.strings) {
        if (entry.size() <= 6) continue;
        bool match = true;
        for (std::size_t i = 0; i < 6; ++i) {
            if (ascii_upper(entry[i]) != ascii_upper(kName[i])) match = false;
        }
        if (match) return entry.substr(6) + ".bin";
    }
    return {};
}

void print_usage(Console& console, const std::string& program) {
    const char* p = program.c_str();
    console_printf(console, "Syntax: %s InputFile [/other] [8000:0] [RomFile|Release]\n", p);
    console_printf(console, "        %s InputFile [/D|logo|vga ... ] [RomFile|Release]\n\n", p);
    console_write(console, "          InputFile : System BIOS to be added with Option ROMs\n\n");
    console_write(console, "          /D        : For display all combined ROMs informations in BIOS\n");
    console_write(console, "          /ncr      : Add NCR(SYMBIOS) SCSI ROM to System BIOS\n");
    console_write(console, "          /aha      : Add AHA78XX SCSI ROM to System BIOS\n");
    console_write(console, "          /blg      : Add BusLogic SCSI ROM to System BIOS\n");
    console_write(console, "          /vga      : Add VGA BIOS ROM to System BIOS\n");
    console_write(console, "          /logo     : Add OEM LOGO BitMap to System BIOS\n");
    console_write(console, "          /other    : Add special OEM ROM to System BIOS\n");
    console_write(console, "          /cpucode, /epa, /acpitbl");
    console_write(console, ", /vsa");
    console_write(console, "\n\n");
    console_write(console, "          RomFile   : File name of option ROM to add-in\n");
    console_write(console, "          Release   : Release option ROM in current system BIOS\n");
    console_write(console, "                      <<< Examples >>>\n");
    console_printf(console, "            %s 7k2mq000.bin /D\n", p);
    console_printf(console, "            %s 7k2mq000.bin /vga VGA.BIN /ncr release\n", p);
    console_printf(console, "            %s 7k2mq000.bin /other 8000:0 YYY.ROM", p);
}

StartupResult start_up(Console& console, const std::vector<std::string>& arguments, const Environment& environment) {
    StartupResult result;
    const std::string program = arguments.empty() ? std::string("kelpix") : arguments[0];
    const std::size_t n = arguments.empty() ? 0 : arguments.size() - 1;
    auto argument = [&](std::size_t i) -> std::string { return i < arguments.size() ? arguments[i] : std::string(); };

    if (n == 1 && argument(1) == "--version") {
        console_write(console, kBannerTitle);
        result.outcome = StartupOutcome::Version;
        return result;
    }

    console_write(console, kBannerTitle);
    console_write(console, kBannerNotice);

    if (n == 0 || (n == 1 && (argument(1) == "--help" || argument(1) == "-h" || argument(1) == "/?"))) {
        print_usage(console, program);
        result.outcome = StartupOutcome::Usage;
        result.exit_status = 0;
        return result;
    }

    ComponentCode code = lookup_component_code(argument(1));
    if (n < 2 && !is_stand_alone(code)) code = kCodeNone;
    if (code != kCodeNone) {
        result.image_name = image_name_from_environment(environment);
        if (result.image_name.empty()) {
            console_write(console, "Not settype so unknow BIOS file name...");
            result.outcome = StartupOutcome::NoImageName;
            result.exit_status = 1;
            return result;
        }
        result.first_option = 1;
    } else {
        result.image_name = argument(1);
        result.first_option = 2;
        code = lookup_component_code(argument(2));
        if (n < 3 && !is_stand_alone(code)) code = kCodeNone;
    }
    if (code == kCodeList && static_cast<std::size_t>(result.first_option) + 1 <= n) code = kCodeNone;

    if (code == kCodeNone) {
        print_usage(console, program);
        result.outcome = StartupOutcome::Usage;
        result.exit_status = 2;
        return result;
    }
    result.outcome = StartupOutcome::Proceed;
    return result;
}
