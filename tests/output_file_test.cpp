// SPDX-License-Identifier: MIT
// formats/output_file: which symlinks are followed, and what a committed
// or abandoned output leaves.
#include "output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

using tolvane::formats::OutputFile;
using tolvane::formats::RefusedSymlink;
using tolvane::test::ReadFile;
using tolvane::test::ScratchDir;
using tolvane::test::WriteFile;

// The kernel's protected_symlinks rule, case by case: the folder's mode
// and owner, the link's owner.
TEST(OutputFileTest, SymlinksAreFollowedAsTheKernelsRuleAllows) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "links of other users need root";
    }
    constexpr uid_t kOther = 12345;
    const struct {
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool refused;
    } cases[] = {
        {01777, 0, kOther, true},       // /tmp, someone else's link
        {01777, 0, 0, false},           // /tmp, the user's own
        {01777, kOther, kOther, false}, // the folder's owner's link
        {00777, 0, kOther, false},      // not sticky
        {01775, 0, kOther, false},      // not writable by anyone
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        const std::string folder = dir.File("shared");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        ASSERT_EQ(chown(folder.c_str(), c.folderOwner, 0), 0);
        WriteFile(dir.File("target"), "x");
        ASSERT_EQ(symlink(dir.File("target").c_str(), (folder + "/link").c_str()), 0);
        ASSERT_EQ(lchown((folder + "/link").c_str(), c.linkOwner, 0), 0);
        EXPECT_EQ(RefusedSymlink(folder + "/link").has_value(), c.refused) << std::oct << c.folderMode;
        EXPECT_EQ(RefusedSymlink(folder + "/link/../target").has_value(), c.refused) << std::oct << c.folderMode;
        EXPECT_FALSE(RefusedSymlink(folder + "/missing/file").has_value());
    }
}

// Committed, the new file takes the old one's place and permissions;
// abandoned, or dropped uncommitted, it leaves the old one as it was.
TEST(OutputFileTest, AnOutputReplacesTheFileOnlyWhenCommitted) {
    ScratchDir dir;
    const std::string path = dir.File("out");
    WriteFile(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    {
        OutputFile dropped;
        ASSERT_TRUE(dropped.Open(path));
        ASSERT_TRUE(dropped.temporary());
        ASSERT_TRUE(dropped.Write("new", 3));
    }
    EXPECT_EQ(ReadFile(path), "old");
    OutputFile output;
    ASSERT_TRUE(output.Open(path));
    ASSERT_TRUE(output.Write("new", 3));
    EXPECT_EQ(ReadFile(path), "old");
    ASSERT_TRUE(output.Commit());
    EXPECT_EQ(ReadFile(path), "new");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640U);
    OutputFile device;
    ASSERT_TRUE(device.Open("/dev/full"));
    EXPECT_FALSE(device.temporary());
    EXPECT_FALSE(device.Write("x", 1));
    EXPECT_EQ(device.problem(), "no space left on the disk");
    EXPECT_FALSE(device.Commit());
}

} // namespace
