// Failures end to end: one clear message naming the file or option, a
// non-zero exit, nothing half-written, and the rest of a batch done.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Harness.h"

using namespace pellux::clitest;
namespace fs = std::filesystem;

// Every case shares one "out" folder, which must be empty again after its run, so a file left by
// one case would fail the later ones as well. A bad input gives status 1; status 2 is kept for bad
// options.
TEST(Errors, BadInputsNameTheFileAndLeaveNoOutput) {
    TempDir dir;
    writeUniformImage(dir / "good.png", 64, 48, {0.2f, 0.4f, 0.6f}, "uint8");
    const std::string png = readFile(dir / "good.png");
    // Half the bytes keep the PNG signature and header, so the file still passes for a picture and
    // fails only when its data runs out.
    writeFile(dir / "truncated.png", png.substr(0, png.size() / 2));
    writeFile(dir / "notes.txt", "these are not pixels\n");
    writeFile(dir / "empty.png", "");
    // One column over the limit of 30000 that the message must name. A single row keeps the file
    // small.
    writeUniformImage(dir / "huge.png", 30001, 1, {0.5f}, "uint8");
    // Within the limit itself, but 16:9 of 20000 rows is 35556 columns.
    writeUniformImage(dir / "tall.png", 1, 20000, {0.5f}, "uint8");
    fs::create_directory(dir / "folder.png");
    // The first eight bytes are the PNG signature, so name and content disagree. The case asks
    // only that the message name the file, not for a certain wording.
    writeFile(dir / "clip.mp4", png.substr(0, 8) + std::string(200, 'x'));
    // Named as a picture that FFmpeg would open by its name alone.
    writeFile(dir / "text.png", "these are not pixels either\n");

    struct Case {
        const char* input;
        // Each of these must appear in standard error; one match is not enough.
        std::vector<const char*> mentions;
    };
    const Case cases[] = {
        {"missing.png", {"missing.png", "no such file"}},
        {"truncated.png", {"truncated.png", "truncated or damaged"}},
        {"notes.txt", {"notes.txt", "not a picture or video"}},
        {"empty.png", {"empty.png", "empty"}},
        {"huge.png", {"huge.png", "30000"}},
        {"tall.png", {"tall.png", "30000"}},
        {"folder.png", {"folder.png", "folder"}},
        {"clip.mp4", {"clip.mp4"}},
        {"text.png", {"text.png", "not a picture or video"}},
    };
    for (const Case& c : cases) {
        // The input's whole name is kept and ".png" added, so clip.mp4 goes to clip.mp4.png and
        // every case asks for a picture output.
        const fs::path output = dir / "out" / (std::string(c.input) + ".png");
        // Does nothing after the first case. The folder has to exist, since is_empty throws on a
        // missing one.
        fs::create_directories(output.parent_path());
        const RunResult result =
            runTool({"render", (dir / c.input).string(), "-o", output.string()});
        EXPECT_EQ(result.status, 1) << c.input << ": " << result.err;
        for (const char* part : c.mentions) {
            EXPECT_TRUE(mentions(result.err, part)) << c.input << ": '" << result.err << "'";
        }
        // One message of ours, on one line (libpng may print its own first).
        std::size_t ours = 0;
        // The search goes on one character past each hit, so it moves forward until npos. No hit
        // at all leaves the count at 0, which fails just as two messages would.
        for (std::size_t at = result.err.find("pellux-stretch: "); at != std::string::npos;
             at = result.err.find("pellux-stretch: ", at + 1)) {
            ++ours;
        }
        EXPECT_EQ(ours, 1u) << result.err;
        EXPECT_EQ(result.err.back(), '\n');
        EXPECT_TRUE(fs::is_empty(dir / "out")) << c.input;
    }
}

TEST(Errors, UnreadableInputIsNamed) {
    // Permission bits do not stop root, so the render would succeed and the checks below would
    // fail for no fault of the tool.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    writeUniformImage(dir / "locked.png", 8, 8, {0.5f, 0.5f, 0.5f}, "uint8");
    fs::permissions(dir / "locked.png", fs::perms::none);
    const RunResult result =
        runTool({"render", (dir / "locked.png").string(), "-o", (dir / "out.png").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(mentions(result.err, "locked.png")) << result.err;
}

// The runs build on each other: taken.png has to survive the refused runs so that the last one can
// show --overwrite replacing it.
TEST(Errors, ExistingOutputNeedsOverwriteAndInputsAreNeverReplaced) {
    TempDir dir;
    writeUniformImage(dir / "in.png", 32, 18, {0.5f, 0.5f, 0.5f}, "uint8");
    writeFile(dir / "taken.png", "keep me");
    // The input's bytes are kept so that each refused run can be checked for having left it
    // exactly as it was.
    const std::string input = readFile(dir / "in.png");

    RunResult result =
        runTool({"render", (dir / "in.png").string(), "-o", (dir / "taken.png").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(mentions(result.err, "--overwrite")) << result.err;
    EXPECT_EQ(readFile(dir / "taken.png"), "keep me");

    fs::create_symlink(dir / "in.png", dir / "alias.png");
    // Three spellings of one file: its own path, a symbolic link to it and a path with a "." in
    // it. Comparing the paths as text would catch only the first.
    for (const fs::path& same : {dir / "in.png", dir / "alias.png", dir / "." / "in.png"}) {
        result = runTool({"render", (dir / "in.png").string(), "-o", same.string(), "--overwrite"});
        EXPECT_EQ(result.status, 1) << same;
        EXPECT_TRUE(mentions(result.err, "is the input")) << result.err;
        EXPECT_EQ(readFile(dir / "in.png"), input);
    }

    result = runTool(
        {"render", (dir / "in.png").string(), "-o", (dir / "taken.png").string(), "--overwrite"});
    EXPECT_EQ(result.status, 0) << result.err;
    // 18 rows at 16:9 are 32 columns, so the width does not change. The old text "keep me" is no
    // picture, so reading one here also shows that the file was replaced.
    EXPECT_EQ(readImage(dir / "taken.png").width, 32);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"alias.png", "in.png", "taken.png"}));
}

// The bad inputs come second and last, so c.png in the output shows that the batch went on after a
// failure. The test does not create the "out" folder; the tool has to.
TEST(Errors, BatchCompletesTheOtherInputsAndReportsTheFailure) {
    TempDir dir;
    writeUniformImage(dir / "a.png", 32, 18, {0.5f, 0.5f, 0.5f}, "uint8");
    writeFile(dir / "b.png", "broken");
    writeUniformImage(dir / "c.png", 16, 9, {0.5f, 0.5f, 0.5f}, "uint8");
    const RunResult result = runTool({"render", (dir / "a.png").string(), (dir / "b.png").string(),
                                      (dir / "c.png").string(), (dir / "missing.png").string(),
                                      "-o", (dir / "out").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(mentions(result.err, "b.png")) << result.err;
    EXPECT_TRUE(mentions(result.err, "missing.png")) << result.err;
    EXPECT_TRUE(mentions(result.err, "2 of 4 inputs failed")) << result.err;
    EXPECT_EQ(entryNames(dir / "out"), (std::vector<std::string>{"a.png", "c.png"}));
}

// Status 2 marks a command line that cannot be used, as against 1 for a job that failed.
TEST(Errors, BadOptionsExitWithUsageStatusNamingTheRange) {
    struct Case {
        std::vector<std::string> args;
        const char* mention;
    };
    // The numbers lie just outside or well outside their ranges: 0 is below 1 to 100, and 20 is
    // above 1 to 10. The "auto" format is refused for want of --comp, so that is the option the
    // message must name.
    const std::vector<Case> cases = {
        {{"render", PELLUX_DEMO_PHOTO, "-o", "x.png", "--protected-area", "0"}, "1 to 100"},
        {{"render", PELLUX_DEMO_PHOTO, "-o", "x.png", "--curvature", "20"}, "1 to 10"},
        {{"render", PELLUX_DEMO_PHOTO, "-o", "x.png", "--format", "auto"}, "--comp"},
        {{"map", "--size", "0x10"}, "--size"},
        {{"render", PELLUX_DEMO_PHOTO, "-o", "x.png", "--wobble"}, "--wobble"},
    };
    for (const Case& c : cases) {
        const RunResult result = runTool(c.args);
        EXPECT_EQ(result.status, 2) << c.args.back();
        EXPECT_TRUE(mentions(result.err, c.mention)) << result.err;
    }
}

// A module path that does not exist gives status 2, whichever way it was given, while a file that
// exists but cannot be used as a module gives 1.
TEST(Errors, ModuleIsFoundOrNamed) {
    TempDir dir;
    RunResult result = runTool({"info", "--plugin", (dir / "none.so").string()});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(mentions(result.err, "none.so")) << result.err;
    // The path comes from the environment here, so the message has to name the variable for the
    // user to know what to change.
    result = runTool({"info"}, {{"PELLUX_PLUGIN", (dir / "gone.so").string()}});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(mentions(result.err, "PELLUX_PLUGIN")) << result.err;
    // A file that is not a module at all.
    writeFile(dir / "fake.so", "not a module");
    result = runTool({"info", "--plugin", (dir / "fake.so").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(mentions(result.err, "fake.so")) << result.err;
    result = runTool({"info"}, {{"PELLUX_PLUGIN", PELLUX_STRETCH_MODULE}});
    EXPECT_EQ(result.status, 0) << result.err;
}

// A module named without a folder is the one in the working folder, for its
// record and its code alike, whatever the library path holds under that name.
TEST(Errors, BareModuleNameIsTheWorkingFoldersFile) {
    TempDir work;
    TempDir elsewhere;
    const fs::path module = PELLUX_STRETCH_MODULE;
    fs::copy_file(module, work / "PelluxStretch.so");
    // The record lies beside the module under the same name, so both are copied for the bare name
    // to find the pair.
    fs::copy_file(fs::path(module).replace_extension(".pipl"), work / "PelluxStretch.pipl");
    // A decoy: the dynamic loader looks up a name without a slash in LD_LIBRARY_PATH, so handing
    // it the bare name would open this file instead.
    writeFile(elsewhere / "PelluxStretch.so", "not a module");
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process and the tool inherits it. It is put back
    // after both runs and before the checks, so later tests and the removal of this folder are not
    // affected.
    fs::current_path(work.path());
    const std::map<std::string, std::string> libraryPath = {
        {"LD_LIBRARY_PATH", elsewhere.path().string()}};
    const RunResult byOption = runTool({"info", "--plugin", "PelluxStretch.so"}, libraryPath);
    std::map<std::string, std::string> byVariable = libraryPath;
    byVariable["PELLUX_PLUGIN"] = "PelluxStretch.so";
    const RunResult byEnvironment = runTool({"info"}, byVariable);
    fs::current_path(before);
    EXPECT_EQ(byOption.status, 0) << byOption.err;
    EXPECT_EQ(byEnvironment.status, 0) << byEnvironment.err;
}

TEST(Errors, HalfAJpegIsRefusedUnlessDamageIsAllowed) {
    TempDir dir;
    writeHalfAJpeg(dir / "half.jpg");
    fs::create_directory(dir / "out");
    const fs::path output = dir / "out" / "half.png";

    RunResult result = runTool({"render", (dir / "half.jpg").string(), "-o", output.string()});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(mentions(result.err, "half.jpg")) << result.err;
    EXPECT_TRUE(mentions(result.err, "truncated or damaged")) << result.err;
    EXPECT_TRUE(mentions(result.err, "--allow-damaged")) << result.err;
    // This has to be checked before the second run, which writes its output into the same folder.
    EXPECT_TRUE(fs::is_empty(dir / "out"));

    // The same input and output again, so the option alone makes the difference. The damage is
    // still reported, but as a warning with status 0.
    result =
        runTool({"render", (dir / "half.jpg").string(), "-o", output.string(), "--allow-damaged"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(mentions(result.err, "warning")) << result.err;
    EXPECT_TRUE(mentions(result.err, "half.jpg")) << result.err;
    // 240 * 16 / 9 = 426.7: of 426 and 428, the widths an even number from
    // 320, 426 is nearer.
    EXPECT_EQ(readImage(output).width, 426);
}

// Each output has an extension that does not suit its input or has none at all, and the inputs are
// good, so the message must be about the output.
TEST(Errors, OutputErrorsNameTheOutputGiven) {
    TempDir dir;
    writeUniformImage(dir / "in.png", 32, 18, {0.5f, 0.5f, 0.5f}, "uint8");
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=5", "-frames:v", "3", "-pix_fmt",
               "yuv420p", (dir / "clip.mp4").string()});
    struct Case {
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"in.png", "stretched.xyz"},
        {"in.png", "stretched"},
        {"clip.mp4", "stretched.png"},
        {"clip.mp4", "stretched"},
    };
    for (const Case& c : cases) {
        const RunResult result =
            runTool({"render", (dir / c.input).string(), "-o", (dir / c.output).string()});
        EXPECT_EQ(result.status, 1) << c.output;
        // The whole path is looked for, as it was given on the command line. The word "partial" is
        // part of the temporary files' names, so finding it would mean that such a name had
        // reached the user.
        EXPECT_TRUE(mentions(result.err, (dir / c.output).string())) << result.err;
        EXPECT_FALSE(mentions(result.err, "partial")) << result.err;
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"clip.mp4", "in.png"}));
}
