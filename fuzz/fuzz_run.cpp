// Fuzz target: whole command lines, run as `kelpix IMAGE ...` runs them, over an image in a
// folder in memory; after each run, what a run must never do to an image is checked.
//
// An input is a command and the files it works on, in sections that kSectionMark separates:
//
//   section 0    the command: words separated by blanks. Each word is looked up in a fixed
//                vocabulary (kWords): a word found there is that word, any other word is the
//                entry its hash picks. So every mutation still gives a command of real words,
//                and no word can name a file outside the scratch folder. Words beginning with
//                "+" set the run up instead: "+256" a 256 KB image, "+nomarker" no
//                decompression-block marker, "+norecord" no boot-block record, "+nolast" no
//                `_last` in the environment, "+faultN" the run's Nth file call fails (the
//                fault seam, platform/fault_seam.h, which the fuzz build's platform layer has),
//                "+areaHHHH" and "+blockHHHH" the boot-block record's module-area end and
//                decompression-block offset (four hexadecimal digits).
//   section 1    the module area of the first 64 KB, from its start; erased (FFh) behind it
//   section 2    the module area of the second 64 KB of a 256 KB image; erased behind it
//   section 3..  an input file: its name on the first line (looked up in kFiles as the words
//                are in kWords), then its bytes
//
// The image is img.bin, a sample image (tests/support/sample_image.h) with the two areas laid
// over it; LINK.BIN is a symbolic link to it, and COPY.BIN, for a command that names it, a copy.
// The environment has _last=img and KELPIX_DRIVE_I naming the folder I, where the fixed default
// inputs can be given (I/EPROM/NCR307.ROM, ...). The command runs through run_kelpix, the whole
// program after its entry: the leading options (--best, --fix-rom-checksum, --output), the
// start-up, the steps with their acquisition, compression, decode-back check and insertion or
// release, the listing, --repack, --dry-run, --check, --extract, --diff and the commit of the
// working copy.
//
// Why a folder in memory (tmpfs, fuzz/scratch_file.h) rather than a seam that keeps files in
// memory: the run's own platform layer is what is fuzzed with it, the working copy, the image
// lock, the leftovers' removal, the rename of the commit; a seam would stand in for exactly that
// code. On tmpfs a sync costs nothing, and a run costs its system calls, a few hundred.
//
// After each run, checked in-process (a failure ends the fuzz run with a trap):
//
//   - no file a run makes for itself is left behind (".img.bin.kelpix-XXXXXX", an --extract
//     file's temporary), and no input file has changed (payload files the steps write apart);
//   - a command that is no edit of img.bin leaves it byte for byte as it was;
//   - an edit of an image whose geometry no step may edit leaves it as it was;
//   - a half whose chain --check calls damaged is left as it was (and, in a 256 KB image, the
//     whole image when it is the first half); a half whose chain was sound is sound afterwards,
//     whatever the exit status;
//   - every module of the image (the system BIOS, and each chain module of either half, intact
//     or not) whose load segment no step of the command names is still there, in its half, with
//     the same load address, name and member bytes (after --repack: the same decoded data, for
//     the modules that decode);
//   - a command of one editing step that ends with an exit status other than 0 leaves the image
//     byte for byte as it was. (With more steps, those before a failure are saved.)
//   - a run that ends with status 0 holds, for each segment whose last step added a file that is
//     compressed as it is, a module of that segment whose data is the file's;
//   - an edit whose result goes to another file (--output) leaves the image as it was; the rules
//     above hold for that file when the run ends with status 0, and when it fails the file is as
//     it was (or still missing);
//   - an --extract of every module that ends with status 0 wrote each module's data, one file
//     each, and no other file; a --diff of the image and a copy of it never finds them different;
//   - no run leaves a module that does not decode, unless it was there before as it is;
//   - a dry run (--dry-run, -n) writes nothing, in the folder or in the system's temporary
//     folder (TMPDIR, here TMP), and ends with the exit status and standard output of the run it
//     stands for, and with its standard error followed by what it would change; that run then
//     runs, and is checked as any;
//   - a run that does not end with status 0 says why: on standard error, in an edit step's terse
//     failure text, in a reading command's report, or with the usage text.
//
// The rules are the same when a file call is made to fail: such a run must end as one whose
// disk failed there, refusing what it cannot do and keeping the image whole.
//
// Never a crash, leak, hang or sanitizer report: those end the fuzz run by themselves. With
// KELPIX_FUZZ_SHOW set, each run's command, exit status and output go to standard error.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cli/options.h"
#include "cli/run_driver.h"
#include "cli/startup.h"
#include "image/inspect.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/fault_seam.h"
#include "platform/files.h"
#include "scratch_file.h"
#include "tests/support/files.h"
#include "tests/support/sample_image.h"

namespace {

constexpr std::string_view kSectionMark = "\n--KX--\n";
constexpr std::string_view kFaultWord = "+fault";  // and a number: the file call that fails
constexpr std::string_view kAreaWord = "+area";    // and four hexadecimal digits: the record's area end
constexpr std::string_view kBlockWord = "+block";  // and four: the record's decompression-block offset
constexpr char kImage[] = "img.bin";
constexpr char kCopy[] = "COPY.BIN";  // a copy of the image, made for a command that names it
constexpr char kTemporaryFolder[] = "TMP";  // the system's temporary folder for the runs (TMPDIR)
constexpr std::size_t kLargestInputFile = 16384;  // an input file is cut here: a module input of a few KB
constexpr std::uint32_t kLargestDecoded = 1u << 20;  // an image with a module of more is not run:
                                                     // such data takes long to make

// Table: the words a command is made of. Keywords in several spellings, "release", the files of
// the folder (and names that are none), /other addresses, the options before the image, the
// reading commands and theirs, and words that are none of these. NEW.BIN is a name for --output
// that no file has before the run; COPY.BIN, when a command names it, a copy of the image.
constexpr std::string_view kWords[] = {
    "img.bin", "LINK.BIN", "IMG.BIN", "/vga", "/VGA", "/ncr", "/aha", "/blg", "/logo", "/other", "/OTHER",
    "/cpucode", "/epa", "/acpi", "/acpitbl", "/vsa", "/D", "/d", "release", "RELEASE", "Release",
    "A.ROM", "B.LZH", "C.BMP", "D.BIN", "MISSING.ROM", "bios.rom", "OUT", "I", "ACPITBL.BIN", "DSDT.AML",
    "CPUCODE.EXE", "CPUCODE.BIN", "9000:0", "C800:0", "4002:0", "7000:0", "0800:0", "1000:0", "4000:0",
    "1200:34:0", ":0", "12345:0", "x:0", "8000", "F000:FFFF", "5000:0", "--best", "--fix-rom-checksum",
    "--repack", "--", "--check", "--json", "--extract", "--bogus", "--best=1", "--help", "--version", "-h",
    "/?", "junk", "-", "+256", "+nomarker", "+norecord", "+nolast", "--output", "-o", "NEW.BIN", "COPY.BIN",
    "--diff", "--only", "--force", "0", "1", "2", "--dry-run", "-n",
};

// Table: the names an input file can have. Files for the steps to name, the inputs that the
// components take by default from the current folder, and the fixed files on drive I:.
constexpr std::string_view kFiles[] = {
    "A.ROM",        "B.LZH",       "C.BMP",        "D.BIN",
    "ACPITBL.BIN",  "DSDT.AML",    "CPUCODE.EXE",  "VERMOEPA.EXE",
    "ACPITBL.EXE",  "I/EPROM/NCR307.ROM", "I/EPROM/AHA7850.ROM", "I/eprom/ba81c15.rom",
    "I/EPROM/D4LOGO.BMP", "I/EPROM/VSA66.BIN",
};

// Files that steps write (payload and table files), so they may change.
constexpr std::string_view kWrittenFiles[] = {"ACPITBL.BIN", "CPUCODE.BIN", "VERMOEPA.BIN"};

// The entry of `table` that `word` is, or the one its hash picks.
template <std::size_t N>
std::string_view pick(const std::string_view (&table)[N], std::string_view word) {
    for (std::string_view entry : table) {
        if (entry == word) return entry;
    }
    std::uint32_t hash = 2166136261u;
    for (char c : word) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
    return table[hash % N];
}

// The parts of an input.
struct Input {
    std::vector<std::string> words;  // the command's words, "kelpix" first
    SampleImage layout;              // the sample image under the areas
    bool last = true;                // _last is in the environment
    unsigned long fail_at = 0;       // the file call of the run that fails, from 1; 0: none
    std::string_view areas[2];       // the module areas of the two halves
    std::vector<std::pair<std::string_view, std::string_view>> files;  // name and bytes
};

// The value of a word made of `prefix` and four hexadecimal digits, if `word` is one.
std::optional<std::uint16_t> hexadecimal_after(std::string_view word, std::string_view prefix) {
    if (!word.starts_with(prefix) || word.size() != prefix.size() + 4) return std::nullopt;
    std::uint16_t value = 0;
    for (char c : word.substr(prefix.size())) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

Input parse_input(std::string_view data) {
    std::vector<std::string_view> sections;
    for (std::size_t start = 0;;) {
        const std::size_t mark = data.find(kSectionMark, start);
        sections.push_back(data.substr(start, mark == std::string_view::npos ? std::string_view::npos : mark - start));
        if (mark == std::string_view::npos) break;
        start = mark + kSectionMark.size();
    }
    Input input;
    input.words.push_back("kelpix");
    const std::string_view command = sections[0];
    for (std::size_t start = 0; start < command.size();) {
        const std::size_t blank = std::min(command.find(' ', start), command.size());
        const std::string_view given = command.substr(start, blank - start);
        if (given.starts_with(kFaultWord) && given.size() > kFaultWord.size() && given.size() <= kFaultWord.size() + 5 &&
            std::all_of(given.begin() + kFaultWord.size(), given.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            input.fail_at = std::stoul(std::string(given.substr(kFaultWord.size())));
        } else if (const std::optional<std::uint16_t> end = hexadecimal_after(given, kAreaWord)) {
            input.layout.area_end = *end;
        } else if (const std::optional<std::uint16_t> offset = hexadecimal_after(given, kBlockWord)) {
            input.layout.decompression_offset = *offset;
        } else if (blank > start) {
            const std::string_view word = pick(kWords, given);
            if (word == "+256") {
                input.layout.size = kLargeImageSize;
            } else if (word == "+nomarker") {
                input.layout.marker = false;
            } else if (word == "+norecord") {
                input.layout.record = false;
            } else if (word == "+nolast") {
                input.last = false;
            } else {
                input.words.emplace_back(word);
            }
        }
        start = blank + 1;
    }
    for (std::size_t i = 0; i < 2 && i + 1 < sections.size(); ++i) input.areas[i] = sections[i + 1];
    std::set<std::string_view> named;
    for (std::size_t i = 3; i < sections.size(); ++i) {
        const std::size_t line = std::min(sections[i].find('\n'), sections[i].size());
        const std::string_view name = pick(kFiles, sections[i].substr(0, line));
        const std::string_view bytes = sections[i].substr(std::min(line + 1, sections[i].size()));
        if (named.insert(name).second) input.files.emplace_back(name, bytes.substr(0, kLargestInputFile));
    }
    return input;
}

// Where the module areas of an image lie, as the inspector finds them: file offsets.
struct AreaPlace {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// The sample image of a layout and its module areas, made once per layout.
struct BaseImage {
    std::vector<std::uint8_t> bytes;
    std::vector<AreaPlace> areas;
};

const BaseImage& base_image(const SampleImage& layout) {
    // A few layouts are kept; the record's two fields let the fuzzer ask for many.
    static std::map<std::tuple<std::uint32_t, bool, bool, std::uint16_t, std::uint16_t>, BaseImage> made;
    const auto key = std::make_tuple(layout.size, layout.marker, layout.record, layout.area_end, layout.decompression_offset);
    const auto found = made.find(key);
    if (found != made.end()) return found->second;
    if (made.size() >= 16) made.clear();
    BaseImage base;
    base.bytes = build_sample_image(layout);
    ImageInspection inspection;
    if (inspect_image_bytes(inspection, kImage, base.bytes, base.bytes.size())) {
        for (const InspectedHalf& half : inspection.halves) base.areas.push_back({half.area_start, half.area_end});
    }
    return made.emplace(key, std::move(base)).first->second;
}

// A module as the checks compare it.
using ModuleKey = std::tuple<int, std::uint16_t, std::uint16_t, std::string, std::vector<std::uint8_t>>;

// A module as the checks see it.
struct LookedAtModule {
    std::uint16_t segment = 0;       // its load segment
    bool intact = false;             // it decodes
    ModuleKey key;                   // what must stay the same of it
    std::optional<std::vector<std::uint8_t>> data;  // its data, when it decodes and was asked for
};

// What the checks need of an image: its bytes and what --check finds in them.
struct Look {
    bool ready = false;           // the inspection found an image
    bool editable = false;        // its geometry lets steps edit it
    std::vector<bool> damaged;    // per half: its chain is damaged
    std::vector<AreaPlace> areas; // per half: its module area
    std::vector<LookedAtModule> modules;
};

// Inspects the image `bytes` as --check does. With `decoded`, a module that decodes is known by
// its data, else by its member's bytes; the data of the modules of `segments` is kept. With
// `too_large`, an image with a module of more than kLargestDecoded bytes is only found so.
Look look_at(const std::vector<std::uint8_t>& bytes, bool decoded, const std::set<std::uint16_t>& segments,
             bool* too_large = nullptr) {
    Look look;
    ImageInspection inspection;
    if (!inspect_image_bytes(inspection, kImage, bytes, bytes.size())) return look;
    if (too_large != nullptr) {
        *too_large = std::any_of(inspection.modules.begin(), inspection.modules.end(),
                                 [](const InspectedModule& module) { return module.header.original_size > kLargestDecoded; });
        if (*too_large) return look;
    }
    look.ready = true;
    look.editable = inspection.geometry.edit_refusal == EditRefusal::None;
    for (const InspectedHalf& half : inspection.halves) {
        look.damaged.push_back(half.stop == ChainStop::Damaged);
        look.areas.push_back({half.area_start, half.area_end});
    }
    for (const InspectedModule& module : inspection.modules) {
        const MemberHeader& header = module.header;
        const bool decodes = module.check.fault == MemberFault::None;
        std::optional<std::vector<std::uint8_t>> data;
        if (decodes && (decoded || segments.count(header.load_segment) != 0)) {
            data.emplace();
            decode_inspected_module(inspection, module, [&data](const std::uint8_t* bytes, std::size_t count) {
                data->insert(data->end(), bytes, bytes + count);
                return true;
            });
        }
        std::vector<std::uint8_t> key_bytes;
        if (decoded && data) {
            key_bytes = *data;
        } else {
            const std::uint64_t length = member_data_offset(header) + std::uint64_t{header.compressed_size};
            const std::uint64_t from = std::min<std::uint64_t>(module.file_offset, bytes.size());
            const std::uint64_t to = std::min<std::uint64_t>(from + length, bytes.size());
            key_bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
        }
        look.modules.push_back({header.load_segment, decodes,
                                {module.half, header.load_segment, header.load_offset, header.name, std::move(key_bytes)},
                                std::move(data)});
    }
    return look;
}

// What a command asks, as the program reads it.
struct Plan {
    bool dry = false;                    // --dry-run
    bool proceeds = false;               // the words form an edit (or listing) of some image
    bool edits = false;                  // an edit (or listing) of img.bin, by any of its names
    std::string result;                  // an edit's: the file its result goes to (img.bin, or
                                         // the --output file when that is no name of the image)
    std::string extract_folder;          // --extract of img.bin: the folder
    bool extract_all = false;            // --extract without --only
    bool diff_of_copies = false;         // --diff of two names of img.bin or its copy
    bool reading = false;                // --check, --extract or --diff
    bool repack = false;                 // --repack
    bool fixes_checksums = false;        // --fix-rom-checksum: an added ROM's data may change
    bool single = false;                 // one editing step and nothing else
    std::set<std::uint16_t> segments;    // the load segments the steps name
    std::map<std::uint16_t, std::string> last_file;  // per segment, the file its last step adds
                                         // ("" when that step releases or takes a default input)
};

Plan plan_of(const std::vector<std::string>& words, const Environment& environment) {
    Plan plan;
    const LeadingParse leading = parse_leading_options(words);
    if (!leading.error.empty()) return plan;
    plan.dry = leading.options.dry_run;
    std::string out, err;
    Console console = capturing_console(&out, &err);
    const StartupResult start = start_up(console, leading.arguments, environment);
    const auto ours = [](const std::string& name) { return name == kImage || name == "LINK.BIN"; };
    plan.reading = start.outcome == StartupOutcome::Check || start.outcome == StartupOutcome::Extract ||
                   start.outcome == StartupOutcome::Diff;
    if (start.outcome == StartupOutcome::Extract && ours(start.image_name)) {
        plan.extract_folder = start.folder;
        plan.extract_all = start.only.empty();
    }
    if (start.outcome == StartupOutcome::Diff) {
        const auto copy = [&ours](const std::string& name) { return ours(name) || name == kCopy; };
        plan.diff_of_copies = copy(start.image_name) && copy(start.second_image);
    }
    if (start.outcome != StartupOutcome::Proceed) return plan;
    plan.proceeds = true;
    plan.edits = ours(start.image_name);
    const std::string& output = leading.options.output;
    if (plan.edits) plan.result = output.empty() || ours(output) ? kImage : output;
    plan.repack = start.repack;
    plan.fixes_checksums = leading.options.fix_rom_checksum;
    RunState run;
    run.console = &console;
    int steps = plan.repack ? 1 : 0;
    run_option_loop(run, leading.arguments, static_cast<std::size_t>(start.first_option),
                    [&plan, &steps](RunState&, StepState& step) {
                        plan.segments.insert(step.load_segment);
                        const bool adds = step.file_name_follows && !equal_ignoring_ascii_case(step.argument, "release");
                        plan.last_file[step.load_segment] = adds ? step.argument : std::string();
                        ++steps;
                    });
    plan.single = !run.failed && steps == 1;
    return plan;
}

bool same_range(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, AreaPlace place) {
    const std::size_t to = static_cast<std::size_t>(std::min<std::uint64_t>(place.end, std::min(a.size(), b.size())));
    const std::size_t from = std::min(static_cast<std::size_t>(place.start), to);
    return a.size() == b.size() && std::equal(a.begin() + from, a.begin() + to, b.begin() + from);
}

// Ends the fuzz run, saying what a run did that it must not, when `condition` fails.
void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_run: %s\n", what);
    __builtin_trap();
}

// Table: the texts on standard output that say a step failed (the others say it on standard
// error).
constexpr std::string_view kFailureTexts[] = {
    "file open error", "file not found", "have not enough space", "Can't open", "Input parameter",
    "Not found",       "Out of memory",  "Unable to write",       "Can't write",     "Not settype",
};

// A run that does not end with status 0 says why: a reading command in its report (an image
// that is not sound, two that differ) or on standard error, an edit on standard error or in a
// step's terse failure text, and any command given words that form none with the usage text.
bool said_why(int status, bool reading, const std::string& out, const std::string& err) {
    if (!err.empty() || out.find("Syntax:") != std::string::npos) return true;
    if (reading) return !out.empty();
    return status == 1 && std::any_of(std::begin(kFailureTexts), std::end(kFailureTexts),
                                      [&out](std::string_view text) { return out.find(text) != std::string::npos; });
}

// A file that a step compresses as it is: no bitmap, no LZH member.
bool compressed_as_it_is(std::string_view bytes) {
    if (bytes.starts_with("BM")) return false;
    return !(bytes.size() >= 7 && (bytes.substr(2, 5) == "-lh0-" || bytes.substr(2, 5) == "-lh5-"));
}

// Removes everything the input and the run put into the folder, but the link to the image;
// traps when a run left one of its own files behind.
void clear_folder() {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".", error)) {
        require(entry.path().filename().string().find(".kelpix-") == std::string::npos,
                "a file the run made for itself is left behind");
    }
    require(std::filesystem::is_empty(kTemporaryFolder, error), "a run has left something in the temporary folder");
    for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
        const std::string name = entry.path().filename().string();
        if (name != "LINK.BIN" && name != kTemporaryFolder) std::filesystem::remove_all(entry.path(), error);
    }
}

// Every name in the folder, and in its folders.
std::set<std::string> names_in_folder() {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".", error)) names.insert(entry.path().string());
    return names;
}

// The words of the run that a dry run stands for: the first "--dry-run" or "-n" among the
// options before the image taken out. Nothing when the words without it read otherwise, or when
// --output refuses the dry run.
std::optional<std::vector<std::string>> words_without_dry_run(const std::vector<std::string>& words) {
    const LeadingParse dry = parse_leading_options(words);
    if (!dry.options.output.empty()) return std::nullopt;
    const std::size_t options_end = 1 + words.size() - dry.arguments.size();
    for (std::size_t i = 1; i < options_end; ++i) {
        if (words[i] != "--dry-run" && words[i] != "-n") continue;
        std::vector<std::string> real = words;
        real.erase(real.begin() + static_cast<std::ptrdiff_t>(i));
        const LeadingParse parse = parse_leading_options(real);
        const RunOptions& a = parse.options;
        const RunOptions& b = dry.options;
        if (!parse.error.empty() || a.dry_run || parse.arguments != dry.arguments || a.best != b.best ||
            a.fix_rom_checksum != b.fix_rom_checksum || a.output != b.output) {
            return std::nullopt;
        }
        return real;
    }
    return std::nullopt;
}

// Reads the file `name` whole into `bytes`; leaves it empty when it cannot.
void read_whole_file(const char* name, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    File file = open_file(name, "rb");
    const std::optional<std::uint64_t> size = file ? file_size(file.get()) : std::nullopt;
    if (!size) return;
    bytes.resize(static_cast<std::size_t>(*size));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
}

// Sets the folder up for one input: the image, the link to it, the input files.
bool write_inputs(const Input& input, const std::vector<std::uint8_t>& image) {
    static const bool linked = [] {
        std::error_code error;
        std::filesystem::create_symlink(kImage, "LINK.BIN", error);
        return !error;
    }();
    if (!linked || !write_bytes_to(kImage, image.data(), image.size())) return false;
    if (std::find(input.words.begin(), input.words.end(), kCopy) != input.words.end() &&
        !write_bytes_to(kCopy, image.data(), image.size())) {
        return false;
    }
    for (const auto& [name, bytes] : input.files) {
        const std::filesystem::path path(name);
        std::error_code error;
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
        if (!write_bytes_to(std::string(name), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) {
            return false;
        }
    }
    return true;
}

// The checks of an edit of img.bin whose image was one that steps may edit.
void check_edit(const Input& input, const Plan& plan, int status, const Look& first,
                const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
    std::set<std::uint16_t> added;
    for (const auto& [segment, file] : plan.last_file) {
        if (!file.empty()) added.insert(segment);
    }
    const Look second = look_at(after, plan.repack, added);
    require(second.ready && second.damaged.size() == first.damaged.size(), "the image is no longer one");
    for (std::size_t i = 0; i < first.damaged.size(); ++i) {
        if (first.damaged[i]) {
            require(same_range(before, after, first.areas[i]), "a half whose chain is damaged has changed");
            if (i == 0 && first.damaged.size() == 2) {
                require(after == before, "an image whose first half is damaged has changed");
            }
        } else {
            require(!second.damaged[i], "a half whose chain was sound is damaged");
        }
    }
    std::map<ModuleKey, int> kept;
    for (const LookedAtModule& module : second.modules) ++kept[module.key];
    for (const LookedAtModule& module : first.modules) {
        if (plan.segments.count(module.segment) != 0) continue;
        require(kept[module.key]-- > 0, "a module that no step names is lost or changed");
    }
    // A module that does not decode was there before, as it is: no step puts one in.
    std::map<ModuleKey, int> damaged;
    for (const LookedAtModule& module : first.modules) damaged[module.key] += module.intact ? 0 : 1;
    for (const LookedAtModule& module : second.modules) {
        if (!module.intact) require(damaged[module.key]-- > 0, "the run has left a module that does not decode");
    }
    // A run that did all it was asked holds the data of every file it added last for a segment.
    if (status != 0 || plan.fixes_checksums) return;
    for (const auto& last : plan.last_file) {
        const std::uint16_t segment = last.first;
        const std::string& file = last.second;
        if (file.empty()) continue;
        const auto given = std::find_if(input.files.begin(), input.files.end(), [&file](const auto& f) { return f.first == file; });
        if (given == input.files.end() || !compressed_as_it_is(given->second) ||
            std::find(std::begin(kWrittenFiles), std::end(kWrittenFiles), file) != std::end(kWrittenFiles)) {
            continue;
        }
        const std::string_view bytes = given->second;
        const bool found = std::any_of(second.modules.begin(), second.modules.end(), [&](const LookedAtModule& module) {
            return module.segment == segment && module.data &&
                   std::equal(module.data->begin(), module.data->end(), bytes.begin(), bytes.end(),
                              [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
        });
        require(found, "a run that ended with status 0 lacks the data of a file it added");
    }
}

// An --extract of every module that ended with status 0 wrote each module's data, one file each:
// the folder's files (its folders apart) but modules.json and the pictures (NAME.bmp beside
// NAME) hold the modules' data, as many times each as the image holds it.
void check_extraction(const std::string& folder, const Look& look) {
    std::map<std::vector<std::uint8_t>, int> written;
    std::error_code error;
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    }
    for (const std::string& name : names) {
        if (name == "modules.json") continue;
        if (name.ends_with(".bmp") && names.count(name.substr(0, name.size() - 4)) != 0) continue;
        const std::optional<std::vector<std::uint8_t>> bytes = read_file(folder + "/" + name);
        require(bytes.has_value(), "a file --extract wrote cannot be read");
        ++written[*bytes];
    }
    for (const LookedAtModule& module : look.modules) {
        require(written[std::get<4>(module.key)]-- > 0, "an --extract that ended with status 0 lacks a module's data");
    }
    for (const auto& [bytes, count] : written) require(count == 0, "--extract wrote a file that holds no module's data");
}

// What a run printed and how it ended.
struct RunOutcome {
    int status = 0;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the input's command, with its file call made to fail.
RunOutcome run(const Input& input, const Environment& environment, bool show) {
    RunOutcome outcome;
    Console console = capturing_console(&outcome.out, &outcome.err);
    restart_fault_seam(input.fail_at);
    outcome.status = run_kelpix(input.words, environment, console);
    restart_fault_seam(0);
    if (show) {
        std::string line;
        for (const std::string& word : input.words) line += word + " ";
        std::fprintf(stderr, "== %s(file call %lu fails) => %d\n%s%s", line.c_str(), input.fail_at, outcome.status,
                     outcome.out.c_str(), outcome.err.c_str());
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string& folder = scratch_folder();
    static const bool show = std::getenv("KELPIX_FUZZ_SHOW") != nullptr;
    static const bool temporary = [] {
        std::error_code error;
        std::filesystem::create_directory(kTemporaryFolder, error);
        return ::setenv("TMPDIR", (folder + "/" + kTemporaryFolder).c_str(), 1) == 0;
    }();
    if (!temporary) return 0;
    Input input = parse_input(std::string_view(reinterpret_cast<const char*>(data), size));

    // The image: the sample image, the areas laid over it.
    const BaseImage& base = base_image(input.layout);
    // The images before and after the run keep their memory from input to input: an image is as
    // large as the allocator hands out only by mapping memory anew.
    static std::vector<std::uint8_t> before, after;
    before.assign(base.bytes.begin(), base.bytes.end());
    for (std::size_t i = 0; i < base.areas.size(); ++i) {
        const std::string_view area = input.areas[i];
        const std::size_t start = static_cast<std::size_t>(base.areas[i].start);
        const std::size_t room = static_cast<std::size_t>(base.areas[i].end - base.areas[i].start);
        std::copy_n(area.begin(), std::min(area.size(), room), before.begin() + static_cast<std::ptrdiff_t>(start));
    }
    Environment environment;
    if (input.last) environment.strings.push_back("_last=img");
    environment.strings.push_back("KELPIX_DRIVE_I=" + folder + "/I");
    Plan plan = plan_of(input.words, environment);
    bool too_large = false;
    const bool decoded = plan.repack || !plan.extract_folder.empty();
    const Look first = write_inputs(input, before) ? look_at(before, decoded, {}, &too_large) : Look{};
    if (!first.ready || too_large) {
        clear_folder();
        return 0;
    }
    // What the file an edit's result goes to held before, when that is not the image.
    const bool elsewhere = plan.edits && plan.result != kImage;
    const std::optional<std::vector<std::uint8_t>> result_before =
        elsewhere ? read_file(plan.result) : std::optional<std::vector<std::uint8_t>>();

    // A dry run writes nothing, and prints and ends as the run it stands for, which then runs
    // (when no file call fails: those of a dry run are not the real run's).
    std::optional<RunOutcome> dry;
    if (plan.dry) {
        const std::set<std::string> names = names_in_folder();
        dry = run(input, environment, show);
        read_whole_file(kImage, after);
        require(after == before, "a dry run has changed the image");
        require(names_in_folder() == names, "a dry run has written a file");
        const std::optional<std::vector<std::string>> real = words_without_dry_run(input.words);
        if (input.fail_at != 0 || !plan.proceeds || !real) {
            clear_folder();
            return 0;
        }
        input.words = *real;
        plan = plan_of(input.words, environment);
    }
    const RunOutcome outcome = run(input, environment, show);
    const int status = outcome.status;
    const std::string& out = outcome.out;
    const std::string& err = outcome.err;
    if (dry) {
        require(dry->status == status, "a dry run ends with another exit status than the run");
        require(dry->out == out, "a dry run prints another standard output than the run");
        require(dry->err.starts_with(err), "a dry run prints another standard error than the run");
    }
    require(status == 0 || status == 1 || status == 2, "an exit status other than 0, 1 and 2");
    require(status == 0 || said_why(status, plan.reading, out, err), "a run that failed says nothing of why");

    read_whole_file(kImage, after);
    for (const auto& [name, bytes] : input.files) {
        if (std::find(std::begin(kWrittenFiles), std::end(kWrittenFiles), name) != std::end(kWrittenFiles)) continue;
        const std::optional<std::vector<std::uint8_t>> now = read_file(std::string(name));
        require(now && std::equal(now->begin(), now->end(), bytes.begin(), bytes.end(),
                                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }),
                "an input file has changed");
    }
    if (!plan.edits || elsewhere) require(after == before, "a command that does not write the image has changed it");
    std::optional<std::vector<std::uint8_t>> result_after;
    if (elsewhere) {
        result_after = read_file(plan.result);
        if (status != 0) require(result_after == result_before, "a run that failed has written its --output file");
        require(status != 0 || result_after, "a run that ended with status 0 wrote no --output file");
    }
    const std::vector<std::uint8_t>& result = elsewhere && result_after ? *result_after : after;
    if (!plan.edits || (elsewhere && status != 0)) {
        // nothing was to be written
    } else if (!first.editable) {
        require(result == before, "an image that no step may edit has changed");
    } else if (plan.single && status != 0) {
        require(result == before, "a step that failed has changed the image");
    } else {
        check_edit(input, plan, status, first, before, result);
    }
    if (!plan.extract_folder.empty() && plan.extract_all && status == 0) check_extraction(plan.extract_folder, first);
    if (plan.diff_of_copies) require(status != 1, "--diff finds an image and its copy different");
    clear_folder();
    return 0;
}
