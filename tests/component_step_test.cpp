// The component step: "release" in any case, insertion of what acquisition obtains, the stop
// flag, the failure flag of the run, and a read-only image.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "cli/component_step.h"
#include "edit_bench.h"
#include "image/chain.h"

namespace {

class ComponentStep : public ::testing::Test, protected StepSurroundings {
protected:
    std::optional<RunState> current{std::in_place};  // the run; made anew for each case of a table
    RunState& run() { return *current; }

    void open(const SampleImage& layout) {
        ASSERT_TRUE(write_file("IMAGE.BIN", build_sample_image(layout)));
        run().console = &console;
        run().environment = &environment;
        run().image_name = "IMAGE.BIN";
        ASSERT_EQ(open_edit_session(console, "IMAGE.BIN", run().image), SetupResult::Ready);
    }
    void TearDown() override { commit_edit_session(run().image); }

    // Without an argument file_name_follows keeps its default, so the step has to find its own
    // input. The state is returned so that the caller can read the flags the step set.
    StepState step(ComponentCode code, const char* argument = nullptr) {
        StepState s;
        s.code = code;
        s.load_segment = catalogue_entry(code).load_segment;
        if (argument != nullptr) {
            s.file_name_follows = true;
            s.argument = argument;
        }
        run_component_step(run(), s);
        console_flush(console);
        return s;
    }
};

SampleImage two_modules() {
    SampleImage layout;
    layout.modules = {member_of_span("VGA.BIN", 0x7000, 0x1000), member_of_span("NCR.BIN", 0x0800, 0x800, 2)};
    return layout;
}

}  // namespace

TEST_F(ComponentStep, ReleaseInAnyLetterCase) {
    open(two_modules());
    step(kCodeNcr, "ReLeAsE");
    EXPECT_EQ(out, "[NCR] ROM is released");
    step(kCodeNcr, "RELEASE");
    // The captured text accumulates, and the first message has no line feed, so the second follows
    // it directly.
    EXPECT_EQ(out, "[NCR] ROM is releasedCan't found [NCR] ROM...");
    EXPECT_FALSE(run().failed);  // nothing to remove is no failure
    // VGA.BIN at position 0 is all that remains of the chain.
    EXPECT_EQ(chain_positions(run().image), (std::vector<std::uint32_t>{0}));
}

TEST_F(ComponentStep, NamedFileIsAcquiredAndInserted) {
    open(two_modules());
    // Same segment, 7000h, as VGA.BIN at the start of the chain: the last check expects these 600h
    // bytes there instead.
    SampleMember added = member_of_span("NEW.ROM", 0x7000, 0x600, 9);
    ASSERT_TRUE(write_file("NEW.ROM", module_bytes(added)));
    StepState s = step(kCodeVga, "NEW.ROM");
    EXPECT_FALSE(s.stop);
    EXPECT_FALSE(run().failed);
    EXPECT_EQ(out, "Combine NEW.ROM file to IMAGE.BIN...\n");
    EXPECT_EQ(std::vector<std::uint8_t>(run().image.window.begin(), run().image.window.begin() + 0x600), module_bytes(added));
}

TEST_F(ComponentStep, FailuresMarkTheRun) {
    struct Case {
        const char* what;
        ComponentCode code;
        const char* argument;
        bool stop;
        bool failed;
    };
    const Case cases[] = {
        {"missing named file", kCodeVga, "NONE.ROM", true, true},
        {"default not found", kCodeNcr, nullptr, false, true},
        {"no default input", kCodeVga, nullptr, false, false},
        {"module without room", kCodeLogo, "BIG.ROM", false, true},
        {"compression input missing", kCodeAcpi, nullptr, false, true},
    };
    for (const Case& c : cases) {
        out.clear();
        current.emplace();
        open(two_modules());
        ASSERT_TRUE(write_file("BIG.ROM", module_bytes(member_of_span("BIG.ROM", 0x4000, 0xA000, 9))));
        StepState s = step(c.code, c.argument);
        EXPECT_EQ(s.stop, c.stop) << c.what;
        EXPECT_EQ(run().failed, c.failed) << c.what << ": " << out;
        commit_edit_session(run().image);
    }
}

TEST_F(ComponentStep, ReadOnlyImageTakesNoEdit) {
    SampleImage layout = two_modules();
    ASSERT_TRUE(write_file("IMAGE.BIN", build_sample_image(layout)));
    ASSERT_TRUE(write_file("VGA.BIN", sample_data(1000, 2)));
    run().console = &console;
    run().environment = &environment;
    run().image_name = "IMAGE.BIN";
    ASSERT_EQ(open_edit_session(console, "IMAGE.BIN", run().image), SetupResult::Ready);
    run().image.read_only = true;  // as set-up marks an image it could open for reading only
    const ImageWindow before(run().image.window.begin(), run().image.window.end());
    step(kCodeVga, "VGA.BIN");
    step(kCodeNcr, "release");
    EXPECT_EQ(err, "IMAGE.BIN is read-only: it can be listed, not changed.\n"
                   "IMAGE.BIN is read-only: it can be listed, not changed.\n");
    EXPECT_EQ(out, "");
    EXPECT_TRUE(run().failed);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), run().image.window.begin()));
    EXPECT_FALSE(std::filesystem::exists("bios.rom"));  // nothing was compressed either
}
