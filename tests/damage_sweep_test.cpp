// A black-box sweep of damaged images through the kelpix binary: random images, with random
// damage to module headers, sizes, chain links, the boot-block record and the marker, each
// edited with /vga, /ncr release and /other 9000:0, one run each. Whatever the damage:
//
//   a run that exits 0      leaves an image whose chain --check calls free of damage, in which
//                           every module found intact before (the system BIOS too) is still
//                           there, byte for byte, but the one the step replaced or released,
//                           and the module /vga or /other put in
//   a run that fails        leaves the image byte for byte as it was
//
// Images before the edit are judged in-process with the inspector --check uses (it is the same
// judgement); the runs and the --check of their results are the binary's. The sweep is split
// into four shards that CTest runs side by side. `KELPIX_SWEEP_IMAGES` sets how many images the
// four shards take in all (400 in a normal test run, about two seconds; `make sweep` takes 5,000),
// and each shard writes its counts to damage-sweep-N.txt in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "edit_bench.h"
#include "end_to_end.h"
#include "image/inspect.h"
#include "tests/support/random.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kShards = 4;
#ifdef _WIN32
constexpr int kDefaultImages = 8;    // each run a wine process: the Linux run sweeps in full
#else
constexpr int kDefaultImages = 400;
#endif

int sweep_images() {
    const char* set = std::getenv("KELPIX_SWEEP_IMAGES");
    const int images = set != nullptr ? std::atoi(set) : kDefaultImages;
    return images > 0 ? images : kDefaultImages;
}

// A small generator of its own, so that an image is the same on every machine for its seed.
struct Rng {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : next() % n; }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <typename T>
    const T& pick(const std::vector<T>& items) { return items[below(static_cast<std::uint32_t>(items.size()))]; }
};

// Where a module stands in the image built.
struct Placed {
    std::uint32_t offset;  // file offset of its header
    std::uint32_t span;    // its module length
};

// A random image: 128 KB or 256 KB, a chain of stored modules (and now and then one compressed
// module) in each bank, the modules' segments drawn so that the three steps often find theirs.
struct RandomImage {
    Bytes bytes;
    std::vector<Placed> modules;  // in chain order
    std::uint32_t base = 0;       // the image base
    std::string what;             // what was done to it, for a failure's message
};

SampleMember random_member(Rng& rng, std::uint32_t room) {
    static const std::vector<std::uint16_t> segments = {0x7000, 0x0800, 0x9000, 0x1000, 0x4000, 0x4001, 0x5123, 0x0800};
    static const std::vector<std::string> names = {"VGA.ROM", "NCR.ROM", "X.BIN", "", "A-LONGER-NAME-OF-A-MODULE.BIN"};
    SampleMember m;
    m.name = rng.pick(names);
    m.segment = rng.pick(segments);
    const std::uint32_t fixed = static_cast<std::uint32_t>(m.name.size()) + 28;
    const std::uint32_t most = room > fixed ? std::min<std::uint32_t>(room - fixed, 0x6000) : 0;
    m.data = random_bytes(rng.chance(20) ? rng.below(64) : rng.below(most + 1), rng.next());
    return m;
}

// A compressed module, made once by the binary, for the chains to hold now and then.
const Bytes& compressed_module() {
    static const Bytes module = [] {
        TempDir dir;
        EXPECT_TRUE(write_file(dir.file("IMAGE.BIN"), build_sample_image(SampleImage{})));
        EXPECT_TRUE(write_file(dir.file("TEXT.BIN"), word_text(5000, 3)));
        const ProgramRun run = run_program(KELPIX_BINARY, {"IMAGE.BIN", "/other", "5000:0", "TEXT.BIN"}, dir.path);
        EXPECT_EQ(run.status, 0) << run.err;
        return read_file(dir.file("bios.rom")).value_or(Bytes{});
    }();
    return module;
}

// Fills one bank's chain from `origin`, up to `area` bytes of module area.
void fill_chain(Rng& rng, RandomImage& image, std::vector<SampleMember>& chain, std::uint32_t origin, std::uint32_t area,
                std::vector<std::pair<std::uint32_t, Bytes>>& extra) {
    std::uint32_t used = 0;
    const int count = static_cast<int>(rng.below(6));
    for (int i = 0; i < count; ++i) {
        const std::uint32_t room = area > used + 0x40 ? area - used - 0x40 : 0;
        if (room < 64) break;
        if (rng.chance(15) && compressed_module().size() < room) {
            // A compressed module goes in as it stands; the sample chain goes on behind it.
            extra.push_back({origin + used, compressed_module()});
            image.modules.push_back({origin + used, static_cast<std::uint32_t>(compressed_module().size())});
            SampleMember gap;  // the builder's place for it: a stored module of the same span, overwritten
            gap.name = "";
            gap.data.assign(compressed_module().size() - 28, 0);
            chain.push_back(gap);
            used += static_cast<std::uint32_t>(compressed_module().size());
            continue;
        }
        SampleMember m = random_member(rng, room);
        const std::uint32_t span = member_span(m);
        chain.push_back(m);
        image.modules.push_back({origin + used, span});
        used += span;
    }
}

RandomImage random_image(Rng& rng) {
    RandomImage image;
    SampleImage layout;
    const bool large = rng.chance(45);
    layout.size = large ? 0x40000 : 0x20000;
    layout.bios.data = random_bytes(rng.below(0x400), rng.next());
    image.base = large ? 0x20000 : 0;
    std::vector<std::pair<std::uint32_t, Bytes>> extra;
    const std::uint32_t first = sample_area_origin(layout);
    fill_chain(rng, image, layout.modules, first, large ? 0x10000 : 0xB000, extra);
    if (large) fill_chain(rng, image, layout.second_bank, 0x10000, 0x10000, extra);
    image.bytes = build_sample_image(layout);
    for (const auto& [at, bytes] : extra) std::copy(bytes.begin(), bytes.end(), image.bytes.begin() + at);
    image.what = large ? "256 KB" : "128 KB";
    image.what += ", " + std::to_string(image.modules.size()) + " modules";
    return image;
}

void put_le(Bytes& bytes, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One kind of damage, done at random to `image`; returns what it did.
using Damage = std::function<std::string(Rng&, RandomImage&)>;

std::vector<Damage> damages() {
    // A module to damage, or the place where the first bank's chain would begin.
    const auto victim = [](Rng& rng, const RandomImage& image) -> std::uint32_t {
        if (image.modules.empty()) return image.base == 0 ? 0x10000 : 0;
        return image.modules[rng.below(static_cast<std::uint32_t>(image.modules.size()))].offset;
    };
    return {
        [victim](Rng& rng, RandomImage& image) {  // a byte of a header
            const std::uint32_t at = victim(rng, image) + rng.below(32);
            image.bytes[at] ^= static_cast<std::uint8_t>(1 + rng.below(255));
            return "header byte " + std::to_string(at);
        },
        [victim](Rng& rng, RandomImage& image) {  // the compressed size
            const std::uint32_t at = victim(rng, image);
            const std::uint32_t old = image.bytes[at + 7] | (image.bytes[at + 8] << 8);
            const std::vector<std::uint32_t> values = {rng.next(), old | (1 + rng.below(0xFFFF)) << 16, 0xFFFF0000u | old,
                                                       old + 1 + rng.below(16), old - 1 - rng.below(16), 0xFFFFu,
                                                       0xFFFFFFF0u + rng.below(16)};
            put_le(image.bytes, at + 7, rng.pick(values), 4);
            return "compressed size at " + std::to_string(at);
        },
        [victim](Rng& rng, RandomImage& image) {  // the original size
            const std::uint32_t at = victim(rng, image);
            put_le(image.bytes, at + 11, rng.next(), 4);
            return "original size at " + std::to_string(at);
        },
        [victim](Rng& rng, RandomImage& image) {  // the header size or the name length
            const std::uint32_t at = victim(rng, image) + (rng.chance(50) ? 0 : 21);
            image.bytes[at] = static_cast<std::uint8_t>(rng.below(256));
            return "size byte " + std::to_string(at);
        },
        [victim](Rng& rng, RandomImage& image) {  // the method
            static const std::vector<std::string> methods = {"-lh1-", "-lh6-", "-LH5-", "-lz5-", "-lh5-", "-lh0-", "\0\0\0\0\0"};
            const std::uint32_t at = victim(rng, image);
            const std::string& method = rng.pick(methods);
            std::copy_n(method.begin(), 5, image.bytes.begin() + at + 2);
            return "method at " + std::to_string(at);
        },
        [victim](Rng& rng, RandomImage& image) {  // an end of chain on a module: the rest hidden
            const std::uint32_t at = victim(rng, image);
            image.bytes[at + 7] = image.bytes[at + 8] = 0xFF;
            return "end of chain at " + std::to_string(at);
        },
        [victim](Rng& rng, RandomImage& image) {  // a data byte: the module's CRC fails
            if (image.modules.empty()) return std::string("no module for a data byte");
            const Placed& m = image.modules[rng.below(static_cast<std::uint32_t>(image.modules.size()))];
            const std::uint32_t at = m.offset + 34 + rng.below(m.span > 40 ? m.span - 40 : 1);
            image.bytes[at] ^= 0x10;
            return "data byte " + std::to_string(at);
        },
        [](Rng& rng, RandomImage& image) {  // bytes behind a chain's end: junk, zeros, a stray header
            const std::uint32_t bank = image.base == 0 ? 0x10000 : (rng.chance(50) ? 0 : 0x10000);
            std::uint32_t end = bank;
            for (const Placed& m : image.modules) {
                if (m.offset >= bank && m.offset < bank + 0x10000) end = std::max(end, m.offset + m.span);
            }
            const std::uint32_t limit = bank + (image.base == 0 ? 0xB000 : 0x10000);
            if (end + 64 >= limit) return std::string("no room behind the chain");
            const std::uint32_t at = end + (rng.chance(50) ? 0 : rng.below(limit - end - 64));
            const std::uint32_t count = 1 + rng.below(rng.chance(30) ? limit - at : 64);
            const std::uint8_t fill = rng.chance(40) ? 0x00 : static_cast<std::uint8_t>(rng.below(256));
            for (std::uint32_t i = 0; i < count && at + i < limit; ++i) {
                image.bytes[at + i] = rng.chance(50) ? fill : static_cast<std::uint8_t>(rng.below(256));
            }
            return "bytes behind the chain at " + std::to_string(at);
        },
        [victim](Rng& rng, RandomImage& image) {  // part of a module erased
            const std::uint32_t at = victim(rng, image) + rng.below(0x200);
            const std::uint32_t count = 1 + rng.below(0x100);
            for (std::uint32_t i = 0; i < count && at + i < image.bytes.size(); ++i) image.bytes[at + i] = 0xFF;
            return "erased from " + std::to_string(at);
        },
        [](Rng& rng, RandomImage& image) {  // the boot-block record
            const std::uint32_t record = image.base + 0x14000 + 0xB000;
            const std::vector<std::uint32_t> fields = {8, 12, 0};
            const std::uint32_t field = rng.pick(fields);
            if (field == 0) {
                image.bytes[record + rng.below(6)] ^= 0x20;  // the signature broken
            } else {
                put_le(image.bytes, record + field, rng.chance(50) ? rng.next() : 0xA000 + rng.below(0x3000), 2);
            }
            return "record field " + std::to_string(field);
        },
        [](Rng& rng, RandomImage& image) {  // the marker or the system BIOS header
            if (rng.chance(50)) {
                image.bytes[image.base + 0x1C000 + rng.below(29)] ^= 0x01;
                return std::string("marker");
            }
            const std::vector<std::size_t> fields = {0, 7, 8, 9};
            const std::size_t at = image.base + rng.pick(fields);
            image.bytes[at] = static_cast<std::uint8_t>(rng.below(256));
            return "system BIOS header byte " + std::to_string(at);
        },
    };
}

// The intact modules an inspection finds, as their members' bytes, and which of them a step
// of `segment` acts on: the first module of that segment in chain order.
struct Intact {
    std::vector<Bytes> members;          // intact modules' members, the system BIOS too
    std::optional<std::size_t> acted_on;  // index in `members` of the module the step acts on
    bool acted_on_found = false;          // some module of the segment is in the chain
};

Bytes member_bytes(const InspectedModule& m, const Bytes& image) {
    const std::uint64_t length = member_data_offset(m.header) + std::uint64_t{m.header.compressed_size};
    if (m.file_offset + length > image.size()) return {};
    return {image.begin() + static_cast<long>(m.file_offset), image.begin() + static_cast<long>(m.file_offset + length)};
}

Intact intact_modules(const Bytes& image, std::uint16_t segment) {
    Intact intact;
    ImageInspection inspection;
    if (!inspect_image_bytes(inspection, "IMAGE.BIN", image, image.size())) return intact;
    for (const InspectedModule& m : inspection.modules) {
        const bool in_chain = m.half >= 0;
        const bool of_segment = in_chain && m.header.load_segment == segment;
        if (of_segment && !intact.acted_on_found) {
            intact.acted_on_found = true;
            if (m.check.fault == MemberFault::None) intact.acted_on = intact.members.size();
        }
        if (m.check.fault == MemberFault::None) intact.members.push_back(member_bytes(m, image));
    }
    return intact;
}

// An intact module of `segment` stands in the chain of `image`.
bool has_intact_module_of(const Bytes& image, std::uint16_t segment) {
    ImageInspection inspection;
    if (!inspect_image_bytes(inspection, "IMAGE.BIN", image, image.size())) return false;
    return std::any_of(inspection.modules.begin(), inspection.modules.end(), [segment](const InspectedModule& m) {
        return m.half >= 0 && m.header.load_segment == segment && m.check.fault == MemberFault::None;
    });
}

// Counts of one shard, by step.
struct Counts {
    int images = 0;
    std::map<std::string, std::map<std::string, int>> outcomes;  // step => outcome => runs
};

class DamageSweep : public ImageEndToEnd, public ::testing::WithParamInterface<int> {
protected:
    // Runs one step on `image` and checks the promise; returns the outcome's name for the counts.
    // An insertion (`inserts`) puts a module of `segment` in, `inserted` when its bytes are known.
    std::string run_step(const RandomImage& image, const std::vector<std::string>& step, std::uint16_t segment,
                         bool inserts, const Bytes* inserted, std::vector<std::string>& failures) {
        EXPECT_TRUE(write_file(dir.file("IMAGE.BIN"), image.bytes));
        std::vector<std::string> arguments = {"IMAGE.BIN"};
        arguments.insert(arguments.end(), step.begin(), step.end());
        const ProgramRun run = kelpix(arguments);
        const Bytes after = read_file(dir.file("IMAGE.BIN")).value_or(Bytes{});
        const std::string where = image.what + ", " + step[0] + ": ";
        if (run.status != 0) {
            if (after != image.bytes) failures.push_back(where + "exit " + std::to_string(run.status) + " but the image changed");
            if (run.status != 1) failures.push_back(where + "exit " + std::to_string(run.status) + ": " + run.err);
            return run.err.find("damaged module chain") != std::string::npos ? "refused: damaged chain"
                   : run.err.find("not an image this tool can edit") != std::string::npos ? "refused: geometry"
                   : run.err.find("would leave a damaged chain") != std::string::npos ? "refused: result would be damaged"
                   : run.out.find("not enough space") != std::string::npos ? "refused: no space"
                                                                                : "refused: other";
        }
        const ProgramRun check = kelpix({"--check", "IMAGE.BIN"});
        if (check.out.find("(damaged header") != std::string::npos) {
            failures.push_back(where + "exit 0, but --check finds a damaged chain:\n" + check.out);
        }
        // Every module intact before is still there, but the one the step acted on.
        Intact before = intact_modules(image.bytes, segment);
        if (before.acted_on) before.members.erase(before.members.begin() + static_cast<long>(*before.acted_on));
        std::vector<Bytes> now = intact_modules(after, 0xFFFF).members;
        for (const Bytes& member : before.members) {
            const auto found = std::find(now.begin(), now.end(), member);
            if (found == now.end()) {
                failures.push_back(where + "exit 0, but an intact module of " + std::to_string(member.size()) +
                                   " bytes is gone");
                continue;
            }
            now.erase(found);
        }
        if (inserts) {
            // The module put in stands intact among what is left.
            const Bytes member = inserted != nullptr ? Bytes(inserted->begin(), inserted->end() - 1) : Bytes{};
            const bool there = inserted != nullptr ? std::find(now.begin(), now.end(), member) != now.end()
                                                   : has_intact_module_of(after, segment);
            if (!there) failures.push_back(where + "exit 0, but the module put in is not in the image intact");
            return before.acted_on_found ? "placed, replacing" : "placed";
        }
        if (after == image.bytes) return before.acted_on_found ? "module not reached" : "nothing to release";
        return before.acted_on_found ? "released" : "changed without a module to release";
    }
};

TEST_P(DamageSweep, EditsChangeNothingOrKeepEveryIntactModule) {
    const int shard = GetParam();
    const int images = sweep_images();
    const std::vector<Damage> kinds = damages();
    Counts counts;
    std::vector<std::string> failures;
    for (int n = shard; n < images; n += kShards) {
        Rng rng{0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(n + 1)};
        RandomImage image = random_image(rng);
        const int count = rng.chance(10) ? 0 : 1 + static_cast<int>(rng.below(3));
        for (int d = 0; d < count; ++d) image.what += "; " + rng.pick(kinds)(rng, image);
        image.what = "image " + std::to_string(n) + " (" + image.what + ")";
        ++counts.images;

        // The VGA BIOS as a ready member for 7000:0, of a size that fits now and then, and a ROM
        // of made-up bytes that the binary compresses for 9000:0.
        const std::vector<std::uint32_t> spans = {0x300, 0x1800, 0x5000, 0xA800, 0xC000};
        const Bytes vga = module_bytes(member_of_span("VGA.LZH", 0x7000, rng.pick(spans), rng.next()));
        ASSERT_TRUE(write_file(dir.file("VGA.LZH"), vga));
        const Bytes rom = rng.chance(50) ? word_text(100 + rng.below(6000), rng.next()) : random_bytes(100 + rng.below(3000), rng.next());
        ASSERT_TRUE(write_file(dir.file("X.ROM"), rom));

        ++counts.outcomes["/vga"][run_step(image, {"/vga", "VGA.LZH"}, 0x7000, true, &vga, failures)];
        ++counts.outcomes["/ncr release"][run_step(image, {"/ncr", "release"}, 0x0800, false, nullptr, failures)];
        ++counts.outcomes["/other 9000:0"][run_step(image, {"/other", "9000:0", "X.ROM"}, 0x9000, true, nullptr, failures)];
        if (failures.size() > 10) break;
    }
    // The counts, for the record of the sweep.
    std::string summary = "shard " + std::to_string(shard) + ": " + std::to_string(counts.images) + " images\n";
    for (const auto& [step, outcomes] : counts.outcomes) {
        summary += "  " + step + ":";
        for (const auto& [outcome, runs] : outcomes) summary += " " + outcome + " " + std::to_string(runs) + ";";
        summary += "\n";
    }
    write_file(std::string(KELPIX_BUILD_DIR) + "/damage-sweep-" + std::to_string(shard) + ".txt", bytes_of(summary));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    EXPECT_GT(counts.images, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, DamageSweep, ::testing::Range(0, kShards));

}  // namespace
