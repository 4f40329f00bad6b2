// The work folders the guard refuses and those it accepts, with a fake home holding the app's folders and the
// usual secrets.
#include "core/workspace/work_folder_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

namespace fs = std::filesystem;

TEST(WorkFolderGuard, RefusesTheSystemTheSecretsAndTheAppsFoldersButAsksAboutTheWholeHome) {
    const test::TempDir home;
    for (const char* folder :
         {".ssh", ".gnupg", ".local/share/zumli-ai", ".local/share/keyrings", ".config/zumli-ai",
          ".cache/zumli-ai", ".mozilla/firefox", "projet", "code/app"})
        fs::create_directories(home / folder);
    // The fake home is canonical, so every root in the cases below is a resolved path.
    const std::string h = fs::canonical(home.path()).string();
    AppFolders app;
    app.home = h;
    // Only these two folders are declared as the app's, so the cache folder under .cache is
    // expected to be refused as holding secrets, not as app data.
    app.folders = {h + "/.local/share/zumli-ai", h + "/.config/zumli-ai"};
    const std::string system(kWorkFolderIsSystemText);
    const std::string secrets(kWorkFolderHoldsSecretsText);
    const std::string data(kWorkFolderHoldsAppDataText);
    // An empty refusal means the root is accepted. /root is expected to be accepted only when the
    // fake home is /root itself. A folder that holds secrets is refused too, as .mozilla shows. A
    // folder that holds an app folder, such as .local or .config, is refused as app data.
    const struct {
        std::string root;
        std::string refusal;
    } cases[] = {
        {"/", system},
        {"/etc", system},
        {"/etc/ssh", system},
        {"/usr/local/src", system},
        {"/var/lib", system},
        {"/root", h == "/root" ? "" : system},
        {"/home", system},
        {"/tmp", system},
        {"/var/tmp", system},
        {"/tmp/a-project", ""},
        {"/var/tmp/a-project", ""},
        {h + "/.ssh", secrets},
        {h + "/.gnupg", secrets},
        {h + "/.local/share/keyrings", secrets},
        {h + "/.mozilla/firefox", secrets},
        {h + "/.mozilla", secrets},
        {h + "/.cache/zumli-ai", secrets},
        {h + "/.local", data},
        {h + "/.config", data},
        {h + "/.local/share/zumli-ai", data},
        {h, ""},
        {h + "/projet", ""},
        {h + "/code/app", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(work_folder_refusal(c.root, app), c.refusal) << c.root;
    // whole_home flags the home itself, which work_folder_refusal accepts, so a caller can treat
    // it apart.
    EXPECT_TRUE(whole_home(h, app));

    // Inside the whole home, the file tools keep away from the app's folders and from what holds them.
    EXPECT_TRUE(inside_app_folder(h + "/.local/share/zumli-ai/accounts.json", app));
    // A folder that only contains an app folder is not inside one; holds_app_folder covers that
    // case at any depth above the app folder, as .local and .local/share both show.
    EXPECT_FALSE(inside_app_folder(h + "/.local", app));
    EXPECT_TRUE(holds_app_folder(h + "/.local", app));
    EXPECT_TRUE(holds_app_folder(h + "/.local/share", app));
    EXPECT_FALSE(holds_app_folder(h + "/projet", app));
}

}  // namespace
}  // namespace zumli
