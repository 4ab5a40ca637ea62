/*
 * Tests how the configuration folder, and a file within it, are chosen between the program's
 * folder and a user folder. Each layout is built under a temporary root and the chosen paths are
 * compared.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "configfiles.h"

namespace fs = std::filesystem;

namespace {

// Parent folders are made first, so a file can be placed anywhere in a layout.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "\n";
}

}  // namespace

TEST(ConfigFiles, TheConfigurationFolderAndAFileInIt) {
    const fs::path root = fs::path(testing::TempDir()) / "configfiles";
    const fs::path bin = root / "bin";
    const fs::path user = root / "home" / "Quorvat";
    struct Case {
        const char* name;
        bool confBeside;
        bool fileInUser;
        bool fileBeside;
        fs::path folder;    // where conf.ini is read
        fs::path expected;  // where limits.ini is read
    };
    // conf.ini beside the program makes the program's folder the configuration folder; otherwise
    // it is the user's. A file is taken from that folder if it exists there, else from beside the
    // program if it exists there, else the folder's path is given even though nothing is there.
    const Case cases[] = {
        {"nothing anywhere", false, false, false, user, user / "limits.ini"},
        {"the user's file", false, true, false, user, user / "limits.ini"},
        {"only beside the program", false, false, true, user, bin / "limits.ini"},
        {"the user's wins over the program's", false, true, true, user, user / "limits.ini"},
        {"conf.ini beside the program", true, true, false, bin, bin / "limits.ini"},
        {"conf.ini and the file beside", true, true, true, bin, bin / "limits.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty root, so the last case's files don't carry over.
        fs::remove_all(root);
        fs::create_directories(bin);
        if (c.confBeside) touch(bin / "conf.ini");
        if (c.fileInUser) touch(user / "limits.ini");
        if (c.fileBeside) touch(bin / "limits.ini");
        const fs::path folder = quorvat::configFolder(bin, user);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(quorvat::configuredFilePath(folder, bin, "limits.ini"), c.expected);
    }
    // Without a user folder everything is beside the program.
    EXPECT_EQ(quorvat::configFolder(bin, {}), bin);
    fs::remove_all(root);
}

TEST(ConfigFiles, TheProgramsFolderHoldsThisTest) {
    // The folder is where the running test binary lives, named with or without .exe.
    const fs::path folder = quorvat::executableFolder();
    EXPECT_TRUE(fs::exists(folder / "core_tests") || fs::exists(folder / "core_tests.exe"))
        << folder;
}
