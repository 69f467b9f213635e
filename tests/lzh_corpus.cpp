// The LZH test corpus, the Debian decoders as oracles, and the member-method helper.
#include "tests/lzh_corpus.h"

#include <dirent.h>

#include <algorithm>

#include "tests/support/programs.h"
#include "tests/support/random.h"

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

// Real option ROMs shipped by Debian packages: VGA BIOS images (seabios) and PXE ROMs
// (ipxe-qemu).
std::vector<Sample> option_roms() {
    std::vector<Sample> corpus;
    const std::pair<const char*, const char*> sources[] = {{"/usr/share/seabios", "vgabios-"},
                                                           {"/usr/lib/ipxe/qemu", "pxe-"}};
    for (auto [dir, prefix] : sources) {
        DIR* d = ::opendir(dir);
        if (d == nullptr) continue;
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(d)) {
            std::string name = entry->d_name;
            if (name.rfind(prefix, 0) == 0) names.push_back(name);
        }
        ::closedir(d);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (std::optional<Bytes> bytes = read_file(std::string(dir) + "/" + name)) {
                corpus.push_back({name, *bytes});
            }
        }
    }
    return corpus;
}

const char* tool_program(Tool tool) {
    switch (tool) {
        case Tool::Lha: return "lha";
        case Tool::Bsdtar: return "bsdtar";
        case Tool::SevenZip: return "7zz";
    }
    return "";
}

// Decodes the staging file in `dir` with the tool; nothing when the tool reports an error.
std::optional<Bytes> decode_with(Tool tool, const std::string& program, const std::string& dir,
                                 const std::string& archive) {
    ProgramRun run;
    switch (tool) {
        case Tool::Lha:
            // "lha t" checks the data CRC, "lha p" prints the data.
            if (run_program(program, {"tq", archive}, dir).status != 0) return std::nullopt;
            run = run_program(program, {"pq", archive}, dir);
            break;
        case Tool::Bsdtar: run = run_program(program, {"-xOf", archive}, dir); break;
        case Tool::SevenZip: run = run_program(program, {"x", "-so", archive}, dir); break;
    }
    if (run.status != 0) return std::nullopt;
    return Bytes(run.out.begin(), run.out.end());
}

std::vector<Sample> bench_corpus() {
    std::vector<Sample> corpus = option_roms();
    if (std::optional<Bytes> bios = read_file("/usr/share/seabios/bios-256k.bin")) corpus.push_back({"bios-256k.bin", *bios});
    corpus.push_back({"(generated text)", generated_text(256 * 1024)});
    Sample whole{"(corpus as one input)", {}};
    for (const Sample& sample : corpus) whole.input.insert(whole.input.end(), sample.input.begin(), sample.input.end());
    corpus.push_back(whole);
    return corpus;
}

std::string method_of(const Bytes& member) { return member.size() >= 7 ? std::string(member.begin() + 2, member.begin() + 7) : ""; }
