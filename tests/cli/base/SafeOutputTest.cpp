// The output written beside its target and put in its place only when done.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Harness.h"
#include "SafeOutput.h"
#include "UsageError.h"

using namespace pellux::cli;
using namespace pellux::clitest;
namespace fs = std::filesystem;

TEST(SafeOutput, UncommittedOutputLeavesNothingBehind) {
    TempDir folder;
    const fs::path target = folder.path() / "out.png";
    {
        // Leaving the scope without commit() is the case under test: the destructor alone must
        // remove what was written.
        PendingOutput pending(target, false, {});
        EXPECT_EQ(pending.temporaryPath().parent_path(), folder.path());
        EXPECT_EQ(pending.temporaryPath().extension(), ".png");
        writeFile(pending.temporaryPath(), "half");
    }
    // An empty folder proves both that the target was not created and that the temporary was
    // removed.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(SafeOutput, CommitReplacesTargetOnlyWhenAllowed) {
    TempDir folder;
    const fs::path target = folder.path() / "out.txt";
    writeFile(target, "old");
    // With overwriting off, an existing target is refused by the constructor, so no temporary
    // needs writing first.
    EXPECT_THROW(PendingOutput(target, false, {}), JobError);
    {
        PendingOutput pending(target, true, {});
        writeFile(pending.temporaryPath(), "new");
        EXPECT_EQ(readFile(target), "old");  // untouched until the commit
        pending.commit();
    }
    EXPECT_EQ(readFile(target), "new");
    // Counts the folder's entries: only the replaced target may remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(SafeOutput, AnInputIsNeverOverwrittenWhateverItsName) {
    TempDir folder;
    const fs::path input = folder.path() / "in.png";
    writeFile(input, "picture");
    fs::create_symlink(input, folder.path() / "link.png");
    fs::create_hard_link(input, folder.path() / "hard.png");
    fs::create_directory(folder.path() / "sub");
    // The same file by three other names: a symbolic link, a hard link and a path through a
    // subfolder. Comparing the names as typed would miss them all.
    for (const fs::path& target : {folder.path() / "link.png", folder.path() / "hard.png",
                                   folder.path() / "sub" / ".." / "in.png"}) {
        try {
            // Permission to overwrite does not extend to inputs, so this must throw although the
            // flag is true.
            PendingOutput pending(target, true, {input});
            ADD_FAILURE() << target << " was accepted";
        } catch (const JobError& error) {
            EXPECT_NE(std::string(error.what()).find("is the input"), std::string::npos);
        }
    }
    // The refusals must also come before anything touches the input's content.
    EXPECT_EQ(readFile(input), "picture");
}
