// The LZH test corpus, the Debian decoders as oracles, and the member-method helper.
#include "tests/lzh_corpus.h"

#include <dirent.h>

#include <algorithm>

#include "tests/support/programs.h"
#include "tests/support/sample_sources.h"
#include "tests/support/random.h"

// Builds lists of named inputs for the LZH compressor and runs external decoders over the archives
// made from them. The corpus functions combine fixed patterns, generated bytes and files found on
// the machine; an optional input that can't be had is left out, so the length of some lists
// depends on what is installed. The decoder functions look up a tool's arguments in one table,
// append the archive's name and run the program in the given directory, turning a non-zero exit
// status into an empty optional.
std::vector<Sample> built_corpus() {
    std::vector<Sample> corpus;
    corpus.push_back({"empty", {}});
    corpus.push_back({"one byte", {0x41}});
    corpus.push_back({"abc", {'a', 'b', 'c'}});
    corpus.push_back({"run of 200", Bytes(200, 0xFF)});
    corpus.push_back({"run of 1000", Bytes(1000, 0xFF)});
    corpus.push_back({"run of 300 zeros", Bytes(300, 0)});
    Bytes abc(21, 'a');
    abc.insert(abc.end(), 21, 'b');
    abc.push_back('c');
    corpus.push_back({"21 a, 21 b, c", abc});
    const Bytes head = random_bytes(32, 21);
    // The second copy of head starts exactly `distance` bytes after the first: 32 bytes of head
    // plus 8191 - 32 = 8159 of filler. The 5000 filler bytes behind it repeat at that same
    // distance. 8191 is the farthest the match tree looks back, so 8192 lies one byte out of
    // reach.
    for (std::size_t distance : {8191u, 8192u}) {
        Bytes input = head;
        const Bytes filler = word_text(distance - head.size(), 22);
        input.insert(input.end(), filler.begin(), filler.end());
        input.insert(input.end(), head.begin(), head.end());
        input.insert(input.end(), filler.begin(), filler.begin() + 5000);
        corpus.push_back({"repeat " + std::to_string(distance) + " back", input});
    }
    corpus.push_back({"random", random_bytes(5000, 23)});
    corpus.push_back({"text", word_text(100000, 24)});
    Bytes mixed = word_text(30000, 25);
    const Bytes noise = random_bytes(30000, 26);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), 20000, 0);
    corpus.push_back({"text, noise and zeros", mixed});
    if (std::optional<Bytes> fit = exact_fit_input()) corpus.push_back({"data as long as the input", *fit});
    return corpus;
}

// The last name is kMaxDisplayName - 4 letters plus the four of ".BIN", so it has exactly the
// greatest length allowed.
std::vector<Sample> header_name_corpus() {
    std::string text;
    for (int i = 0; i < 800; ++i) text += "option ROM line " + std::to_string(i) + "\n";
    return {
        {"R.BIN", random_bytes(40000, 3)},
        {"C:\\ROMS\\VGA.BIN", bytes_of(text)},
        {std::string(kMaxDisplayName - 4, 'N') + ".BIN", random_bytes(1000, 4)},
    };
}

// Real option ROMs shipped by Debian packages: VGA BIOS images (seabios) and PXE ROMs
// (ipxe-qemu).
std::vector<Sample> option_roms() {
    std::vector<Sample> corpus;
    const std::pair<const char*, const char*> sources[] = {{"/usr/share/seabios", "vgabios-"},
                                                           {"/usr/lib/ipxe/qemu", "pxe-"}};
    for (auto [dir, prefix] : sources) {
        DIR* d = ::opendir(dir);
        // A folder that can't be opened adds nothing, and the other one is still searched.
        if (d == nullptr) continue;
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(d)) {
            std::string name = entry->d_name;
            // With a start position of 0, rfind can only match at the beginning, which makes this
            // a prefix test.
            if (name.rfind(prefix, 0) == 0) names.push_back(name);
        }
        ::closedir(d);
        // readdir promises no order; sorting keeps the samples in the same sequence from run to
        // run.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (std::optional<Bytes> bytes = read_file(std::string(dir) + "/" + name)) {
                corpus.push_back({name, *bytes});
            }
        }
    }
    return corpus;
}

namespace {

// How each tool is run: its program, its label in test names, and the arguments (before the
// archive's name) that check an archive, write its data to standard output, and list it.
struct ToolUse {
    const char* program;
    const char* label;
    std::vector<std::string> check;    // lha checks the data CRC; bsdtar and 7zz the header too
    std::vector<std::string> extract;
    std::vector<std::string> list;
};

// The enumerator's value is the index, so the rows must stay in the order of Tool: Lha 0, Bsdtar
// 1, SevenZip 2. The table is static because callers keep a reference into it.
const ToolUse& use_of(Tool tool) {
    static const ToolUse kUses[] = {
        {"lha", "Lha", {"tq"}, {"pq"}, {"l"}},
        {"bsdtar", "Bsdtar", {"-tf"}, {"-xOf"}, {"-tf"}},
        {"7zz", "SevenZip", {"t"}, {"x", "-so"}, {"l"}},
    };
    return kUses[static_cast<int>(tool)];
}

// The tool's arguments followed by the archive's name.
std::vector<std::string> with_archive(std::vector<std::string> arguments, const std::string& archive) {
    // The vector was passed by value, so the shared table keeps its arguments without an archive
    // name.
    arguments.push_back(archive);
    return arguments;
}

}  // namespace

const char* tool_program(Tool tool) { return use_of(tool).program; }

const char* tool_label(Tool tool) { return use_of(tool).label; }

// GoogleTest finds this overload through the argument's type, so it must stay in the namespace of
// Tool.
void PrintTo(Tool tool, std::ostream* out) { *out << tool_label(tool); }

// Each tool's own check of the archive first, then the data on standard output.
std::optional<Bytes> decode_with(Tool tool, const std::string& program, const std::string& dir,
                                 const std::string& archive) {
    const ToolUse& use = use_of(tool);
    if (run_program(program, with_archive(use.check, archive), dir).status != 0) return std::nullopt;
    const ProgramRun run = run_program(program, with_archive(use.extract, archive), dir);
    if (run.status != 0) return std::nullopt;
    // An empty member gives an optional that holds empty Bytes, distinct from the nullopt of a
    // failed run.
    return Bytes(run.out.begin(), run.out.end());
}

std::optional<std::string> list_with(Tool tool, const std::string& program, const std::string& dir,
                                     const std::string& archive) {
    const ProgramRun run = run_program(program, with_archive(use_of(tool).list, archive), dir);
    if (run.status != 0) return std::nullopt;
    return run.out;
}

std::vector<Sample> bench_corpus() {
    std::vector<Sample> corpus = option_roms();
    if (std::optional<Bytes> bios = read_file("/usr/share/seabios/bios-256k.bin")) corpus.push_back({"bios-256k.bin", *bios});
    corpus.push_back({"(generated text)", generated_text(256 * 1024)});
    // Gathered apart and pushed after the loop: growing corpus while iterating over it would
    // invalidate the iterators.
    Sample whole{"(corpus as one input)", {}};
    for (const Sample& sample : corpus) whole.input.insert(whole.input.end(), sample.input.begin(), sample.input.end());
    corpus.push_back(whole);
    return corpus;
}

std::vector<Sample> best_corpus() {
    std::vector<Sample> corpus;
    for (Sample& rom : option_roms()) corpus.push_back(std::move(rom));
    if (std::optional<Bytes> text = read_file("/usr/share/common-licenses/GPL-3")) corpus.push_back({"GPL-3", *text});
    if (std::optional<Bytes> ls = read_file("/bin/ls")) {
        // The min keeps a shorter file at its own size, since resize would otherwise pad it with
        // zeros up to 61440 bytes (60 * 1024).
        ls->resize(std::min<std::size_t>(ls->size(), 61440));
        corpus.push_back({"60 KB of /bin/ls", *ls});
    }
    if (Bytes logo = converted_sample_logo(640, 480); !logo.empty()) corpus.push_back({"converted logo", logo});
    corpus.push_back({"64 KB of zeros", Bytes(65536, 0)});
    corpus.push_back({"40 KB of one byte", Bytes(40960, 0x5A)});
    corpus.push_back({"40 KB of noise", random_bytes(40960, 28)});
    return corpus;
}

// The method is the five bytes at offsets 2 to 6, so 2D 6C 68 30 2D gives "-lh0-". Anything under
// 7 bytes, such as the empty result of a failed compression, gives an empty string.
std::string method_of(const Bytes& member) { return member.size() >= 7 ? std::string(member.begin() + 2, member.begin() + 7) : ""; }
