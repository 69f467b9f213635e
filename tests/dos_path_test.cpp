// DOS-name resolution: drives, case-insensitive folder walks, "." and "..", odd names.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/dos_path.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// A tree in a fresh current directory:
//   CPUCODE.EXE  cpucode.exe  dsdt.aml  vsa66.bin  VSA66.BIN/  ACPITBL.BIN/
//   Sub/File.txt  link.rom -> CPUCODE.EXE  dangling.rom -> missing
//   Drive/EPROM/Ncr307.ROM  Drive/EPROM/ncr307.rom/   (KELPIX_DRIVE_I names Drive)
class DosPath : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "the folder holds names that differ only in case, which a Windows folder cannot hold";
#endif
        EXPECT_TRUE(write_file("CPUCODE.EXE", "upper"));
        EXPECT_TRUE(write_file("cpucode.exe", "lower"));
        EXPECT_TRUE(write_file("dsdt.aml", "dsdt"));
        EXPECT_TRUE(write_file("vsa66.bin", "vsa"));
        fs::create_directory("VSA66.BIN");
        fs::create_directory("ACPITBL.BIN");
        fs::create_directory("Sub");
        EXPECT_TRUE(write_file("Sub/File.txt", "file"));
        fs::create_symlink("CPUCODE.EXE", "link.rom");
        fs::create_symlink("missing", "dangling.rom");
        fs::create_directories("Drive/EPROM/ncr307.rom");
        EXPECT_TRUE(write_file("Drive/EPROM/Ncr307.ROM", "ncr"));
        drive_i.strings = {"PATH=/bin", "KELPIX_DRIVE_I=" + scratch.dir.path + "/Drive"};
    }

    ScratchDir scratch;
    Environment drive_i;
    Environment no_drive;
};

TEST_F(DosPath, FindsFilesOnDriveIAndInTheCurrentDirectory) {
    struct Case {
        const char* dos_name;
        std::optional<std::string> host_path;  // relative to the scratch folder
    };
    const Case cases[] = {
        {"CPUCODE.EXE", "CPUCODE.EXE"},      // exact spelling wins
        {"cpucode.exe", "cpucode.exe"},
        {"CpuCode.Exe", "CPUCODE.EXE"},      // else the first match in byte order
        {"DSDT.AML", "dsdt.aml"},
        {"VSA66.BIN", "vsa66.bin"},          // the folder of the exact name is passed over
        {"ACPITBL.BIN", std::nullopt},       // a folder is no file
        {"SUB\\FILE.TXT", "Sub/File.txt"},
        {"sub/file.txt", "Sub/File.txt"},
        {".\\dsdt.aml", "dsdt.aml"},
        {"sub\\\\.\\file.txt", "Sub/File.txt"},
        {"sub\\..\\dsdt.aml", "dsdt.aml"},
        {"\\dsdt.aml", "dsdt.aml"},
        {"LINK.ROM", "link.rom"},            // a link counts as the file it points to
        {"dangling.rom", std::nullopt},
        {"nosuch\\file.txt", std::nullopt},
        {"dsdt.aml\\x", std::nullopt},       // a file is no folder
        {"i:\\eprom\\ncr307.rom", "Drive/EPROM/Ncr307.ROM"},
        {"I:\\EPROM\\NCR307.ROM", "Drive/EPROM/Ncr307.ROM"},
        {"I:eprom\\ncr307.rom", "Drive/EPROM/Ncr307.ROM"},
        {"i:\\eprom\\..\\eprom\\.\\ncr307.rom", "Drive/EPROM/Ncr307.ROM"},
        {"i:\\..\\dsdt.aml", std::nullopt},  // nothing lies above the drive's folder
        {"i:\\eprom\\missing.rom", std::nullopt},
        {"c:\\dsdt.aml", std::nullopt},
        {"C:dsdt.aml", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<std::string> expected;
        if (c.host_path) {
            expected = std::string(c.dos_name).rfind("i:", 0) == 0 || std::string(c.dos_name).rfind("I:", 0) == 0
                           ? scratch.dir.path + "/" + *c.host_path
                           : *c.host_path;
        }
        EXPECT_EQ(resolve_dos_name(drive_i, c.dos_name), expected) << c.dos_name;
    }
}

TEST_F(DosPath, DriveINeedsItsVariable) {
    EXPECT_EQ(resolve_dos_name(no_drive, "i:\\eprom\\ncr307.rom"), std::nullopt);
    Environment empty_value{{"KELPIX_DRIVE_I="}};
    EXPECT_EQ(resolve_dos_name(empty_value, "i:\\eprom\\ncr307.rom"), std::nullopt);
    Environment relative{{"KELPIX_DRIVE_I=Drive"}};
    EXPECT_EQ(resolve_dos_name(relative, "i:\\eprom\\ncr307.rom"), "Drive/EPROM/Ncr307.ROM");
    Environment root_slash{{"KELPIX_DRIVE_I=" + scratch.dir.path + "/Drive/"}};
    EXPECT_EQ(resolve_dos_name(root_slash, "i:\\eprom\\ncr307.rom"), scratch.dir.path + "/Drive/EPROM/Ncr307.ROM");
}

TEST_F(DosPath, ClimbsAboveTheCurrentDirectoryWithoutCase) {
    std::string folder = fs::path(scratch.dir.path).filename().string();
    EXPECT_EQ(resolve_dos_name(no_drive, "..\\" + upper(folder) + "\\DSDT.AML"), "../" + folder + "/dsdt.aml");
    fs::current_path("Sub");
    EXPECT_EQ(resolve_dos_name(no_drive, "..\\..\\" + folder + "\\sub\\..\\Sub\\file.txt"),
              "../../" + folder + "/Sub/File.txt");
}

TEST_F(DosPath, OddNamesFindNothing) {
    // Names that cannot name a file at all: nothing to find and nothing to write.
    const std::string no_file[] = {
        "", "\\", "/", ".", "..", "I:", "i:\\", ":", "::", "sub\\", "sub\\.", "sub\\..",
        "a:b", "sub\\x:y",
        std::string("dsdt.aml\0x", 10), std::string(5000, '\\'),
    };
    for (const std::string& name : no_file) {
        EXPECT_EQ(resolve_dos_name(drive_i, name), std::nullopt) << name.size();
        EXPECT_EQ(dos_name_for_writing(drive_i, name), std::nullopt) << name.size();
    }
    // Names of files that do not exist: nothing found, written as spelt.
    const std::string absent[] = {std::string(300, 'A'), "*.*", "?", "DSDT.AML."};
    for (const std::string& name : absent) {
        EXPECT_EQ(resolve_dos_name(drive_i, name), std::nullopt) << name;
        EXPECT_EQ(dos_name_for_writing(drive_i, name), name) << name;
    }
}

TEST_F(DosPath, NamesForWritingKeepAnExistingSpelling) {
    EXPECT_EQ(dos_name_for_writing(no_drive, "DSDT.AML"), "dsdt.aml");
    EXPECT_EQ(dos_name_for_writing(no_drive, "CPUCODE.BIN"), "CPUCODE.BIN");
    EXPECT_EQ(dos_name_for_writing(no_drive, "sub\\NEW.BIN"), "Sub/NEW.BIN");
    EXPECT_EQ(dos_name_for_writing(no_drive, "nosuch\\NEW.BIN"), std::nullopt);
    EXPECT_EQ(dos_name_for_writing(drive_i, "I:\\eprom\\logo.bmp"), scratch.dir.path + "/Drive/EPROM/logo.bmp");
}

}  // namespace
