// SPDX-License-Identifier: GPL-2.0-or-later
// Drive C: names: DOS 8.3 forms, case-insensitive matching of host names,
// and no path that leads out of the folder.
#include "sim/services/dos_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testsupport/temp_dir.h"

namespace sim {
namespace {

class DosDriveTest : public ::testing::Test {
  protected:
    DosDriveTest() : root(dir.path()) {
        ::mkdir((root + "/Sub").c_str(), 0755);
        std::ofstream(root + "/Sub/Data.Txt") << "d";
        std::ofstream(root + "/long_host_name.txt") << "l";
        std::ofstream(root + "/prog.exe") << "p";
    }
    testsupport::TempDir dir{"sim_test"};
    const std::string root;
};

TEST_F(DosDriveTest, ComponentsTakeTheirDosForm) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"prog.exe", "PROG.EXE"}, {"LONGFILENAME.TEXT", "LONGFILE.TEX"},
        {"noext", "NOEXT"},       {"a.b.c", ""},
        {"bad*name", ""},         {"sp ace", ""},
        {".hidden", ""},          {"x.", "X"},
    };
    for (const Case& c : cases) EXPECT_EQ(DosDrive::dosComponent(c.in), c.out) << c.in;
}

TEST_F(DosDriveTest, ResolvesCaseInsensitivelyInsideTheFolder) {
    DosDrive drive(root);
    DosPath p = drive.resolve("C:\\SUB\\DATA.TXT");
    ASSERT_EQ(p.error, DOS_OK);
    EXPECT_TRUE(p.exists);
    EXPECT_FALSE(p.isDirectory);
    EXPECT_EQ(p.name, "SUB\\DATA.TXT");
    EXPECT_EQ(p.hostPath, root + "/Sub/Data.Txt");

    DosPath same = drive.resolve("sub/./data.txt");
    EXPECT_EQ(same.hostPath, p.hostPath);
    EXPECT_EQ(drive.resolve("SUB\\..\\PROG.EXE").hostPath, root + "/prog.exe");

    DosPath dir = drive.resolve("\\sub");
    EXPECT_TRUE(dir.exists);
    EXPECT_TRUE(dir.isDirectory);

    // A new name goes into the folder in upper case.
    DosPath fresh = drive.resolve("sub\\new.txt");
    EXPECT_EQ(fresh.error, DOS_OK);
    EXPECT_FALSE(fresh.exists);
    EXPECT_EQ(fresh.hostPath, root + "/Sub/NEW.TXT");
}

TEST_F(DosDriveTest, NoWayOut) {
    DosDrive drive(root);
    EXPECT_EQ(drive.resolve("..\\x.txt").error, DOS_PATH_NOT_FOUND);
    EXPECT_EQ(drive.resolve("SUB\\..\\..\\x.txt").error, DOS_PATH_NOT_FOUND);
    EXPECT_EQ(drive.resolve("D:\\PROG.EXE").error, DOS_INVALID_DRIVE);
    EXPECT_EQ(drive.resolve("MISSING\\X.TXT").error, DOS_PATH_NOT_FOUND);
    EXPECT_EQ(drive.resolve("PROG.EXE\\X.TXT").error, DOS_PATH_NOT_FOUND);
    // Symbolic links are not followed, not even to a file inside.
    ASSERT_EQ(::symlink("/etc", (root + "/ETC").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/prog.exe").c_str(), (root + "/LINK.EXE").c_str()), 0);
    EXPECT_EQ(drive.resolve("ETC\\PASSWD").error, DOS_PATH_NOT_FOUND);
    // A link is seen as what it is, so that no call goes through it.
    DosPath link = drive.resolve("LINK.EXE");
    EXPECT_TRUE(link.exists);
    EXPECT_TRUE(link.special);
    EXPECT_FALSE(link.isDirectory);
    // A host name that is no 8.3 name is not visible under a cut form.
    EXPECT_FALSE(drive.resolve("LONG_HOS.TXT").exists);
}

TEST_F(DosDriveTest, ReadOnlyAttributeFollowsTheFile) {
    DosDrive drive(root);
    drive.setReadOnly("prog.exe", true);
    EXPECT_TRUE(drive.isReadOnly("C:\\PROG.EXE"));
    EXPECT_FALSE(drive.isReadOnly("SUB\\DATA.TXT"));
    drive.renamed("PROG.EXE", "OTHER.EXE");
    EXPECT_FALSE(drive.isReadOnly("PROG.EXE"));
    EXPECT_TRUE(drive.isReadOnly("OTHER.EXE"));
    drive.removed("OTHER.EXE");
    EXPECT_FALSE(drive.isReadOnly("OTHER.EXE"));
}

}  // namespace
}  // namespace sim
