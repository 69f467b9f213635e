// The component catalogue: keyword matching, the table's own consistency and the labels.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "components/catalogue.h"
#include "lzh/module_format.h"

// Code 0 stands for no match, so the cases that expect it show what is refused: a keyword cut
// short (/acpitb), one with a character added (/vga2, or a trailing space), and one without its
// slash.
TEST(Catalogue, KeywordsMatchWholeTextsWithAsciiCaseFolded) {
    struct Case {
        const char* argument;
        ComponentCode code;
    };
    const Case cases[] = {
        {"/vga", 1}, {"/VGA", 1}, {"/Vga", 1}, {"/D", 7}, {"/d", 7}, {"/ACPI", 10}, {"/AcpiTbl", 11},
        {"/acpitbl", 11}, {"/vsa", 12}, {"/other", 4}, {"/blg", 6}, {"/cpucode", 8}, {"/epa", 9},
        {"/acp", 0}, {"/acpitb", 0}, {"/vga2", 0}, {"vga", 0}, {"RELEASE", 0}, {"release", 0},
        {"VGA.BIN", 0}, {"", 0}, {"/vga ", 0}, {"\\vga", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(lookup_component_code(c.argument), c.code) << c.argument;
}

// A code that is no row of the table is a fault of the program, which stops at once rather than
// act on another component's entry.
TEST(Catalogue, AnEntryForACodeThatIsNoComponentIsAProgrammingError) {
#ifdef _WIN32
    GTEST_SKIP() << "checked by the Linux run: a death test starts the test program again as its child, which is not tried under wine";
#elif GTEST_HAS_DEATH_TEST
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (ComponentCode code : {ComponentCode{kCodeNone}, ComponentCode{kComponentCount + 1}, ComponentCode{0xFF}}) {
        EXPECT_DEATH(catalogue_entry(code), "catalogue_entry: " + std::to_string(code) + " is no component code");
    }
#else
    GTEST_SKIP() << "this GoogleTest has no death tests";
#endif
}

TEST(Catalogue, RowsAreConsistent) {
    std::set<std::string> keywords;
    // Codes start at 1 because 0 is the lookup's answer for an unknown keyword.
    for (ComponentCode code = 1; code <= kComponentCount; ++code) {
        const CatalogueEntry& entry = catalogue_entry(code);
        EXPECT_EQ(entry.code, code);
        EXPECT_TRUE(keywords.insert(entry.keyword).second) << entry.keyword;
        // The set above compares exact case only; two keywords differing just in case would fail
        // here, since the lookup folds them to one code.
        EXPECT_EQ(lookup_component_code(entry.keyword), code);
        if (entry.label != nullptr) {
            // Shorter labels are padded with spaces to 16 characters, the width that
            // "Other(C800:0000)" also fills.
            EXPECT_EQ(std::string(entry.label).size(), 16u) << entry.keyword;
        }
        if (entry.load_address_text != nullptr) {
            EXPECT_EQ(std::string(entry.load_address_text).size(), 6u);
            // A row holds its load address twice, as text and as a number, and a change to one
            // must be made to the other.
            EXPECT_EQ(parse_load_address(entry.load_address_text).segment, entry.load_segment) << entry.keyword;
            EXPECT_EQ(parse_load_address(entry.load_address_text).offset, 0);
        }
        bool has_default_file = entry.source == SourceKind::ReadyFile || entry.source == SourceKind::CompressFile;
        // The comparison works both ways: a missing text fails, and so does one on a row of
        // another source kind.
        EXPECT_EQ(entry.not_found_text != nullptr, has_default_file) << entry.keyword;
    }
    EXPECT_FALSE(catalogue_entry(kCodeVga).stand_alone);
    EXPECT_FALSE(catalogue_entry(kCodeOther).stand_alone);
    EXPECT_EQ(catalogue_entry(kCodeList).load_segment, 0xFFFF);
    EXPECT_STREQ(catalogue_entry(kCodeAcpiTable).name, "ACPI");
}

TEST(Catalogue, LabelsBySegment) {
    EXPECT_EQ(label_for_segment(0x0800, 0), "NCR ROM         ");
    EXPECT_EQ(label_for_segment(0x1000, 0), "AHA/BusLogic ROM");
    // The nonzero offset 5 does not keep segment 4000h from getting its label.
    EXPECT_EQ(label_for_segment(0x4000, 5), "LOGO BitMap     ");
    EXPECT_EQ(label_for_segment(0x4001, 0), "CPU micro code  ");
    EXPECT_EQ(label_for_segment(0x4002, 0), "EPA pattern     ");
    EXPECT_EQ(label_for_segment(0x4003, 0), "ACPI table      ");
    EXPECT_EQ(label_for_segment(0x4004, 0), "VSA driver      ");
    EXPECT_EQ(label_for_segment(0x7000, 0), "VGA ROM         ");
    // A segment without a label of its own is shown as segment and offset, each padded to four
    // uppercase hex digits: 1Ah becomes 001A.
    EXPECT_EQ(label_for_segment(0xC800, 0), "Other(C800:0000)");
    EXPECT_EQ(label_for_segment(0xFFFF, 0x1A), "Other(FFFF:001A)");
}
