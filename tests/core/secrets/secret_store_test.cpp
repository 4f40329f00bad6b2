// The secret store against a real Secret Service: a private session bus and gnome-keyring started by each
// test in its own folders, never the desktop's; and the paths where no service answers. The store reaches the
// session bus the process's environment names, so each test names its own bus before the first call (ctest
// runs every test in a process of its own).
#include "core/platform/secret_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/secrets/secret_commands.h"
#include "tests/core/secrets/private_keyring.h"
#include "tests/support/command_calls.h"
#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

using test::Keyring;
using test::PrivateBus;
using test::TempDir;
using Status = SecretResult::Status;

// Uses a private bus and keyring: a name never stored is absent, storing under an existing name
// replaces its secret, and removing one name leaves the others alone.
TEST(SecretStore, KeepsReplacesAndRemovesSecretsByName) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    Keyring keyring(bus);
    const SecretStoreConfig config{std::chrono::seconds(10)};
    ASSERT_TRUE(secret_service_available(config));

    EXPECT_EQ(lookup_secret(config, "account:a").status, Status::absent);
    // Non-ASCII text must come back byte for byte.
    ASSERT_TRUE(store_secret(config, "account:a", "Alice", "clé-α").ok());
    ASSERT_TRUE(store_secret(config, "account:b", "Bob", "other").ok());
    SecretResult found = lookup_secret(config, "account:a");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value, "clé-α");

    ASSERT_TRUE(store_secret(config, "account:a", "Alice", "replaced").ok());
    EXPECT_EQ(lookup_secret(config, "account:a").value, "replaced");

    EXPECT_TRUE(remove_secret(config, "account:a").ok());
    EXPECT_EQ(lookup_secret(config, "account:a").status, Status::absent);
    EXPECT_TRUE(remove_secret(config, "account:a").ok()) << "removing nothing is not an error";
    EXPECT_EQ(lookup_secret(config, "account:b").value, "other");
}

// Page commands reach only names under their own prefix: a page's "account:1" is stored under
// page_secret_name("account:1").
TEST(SecretStore, PageCommandsStayInTheirOwnNamespace) {
    PrivateBus bus;
    Keyring keyring(bus);
    CoreConfig core;
    core.secrets = SecretStoreConfig{std::chrono::seconds(10)};
    ASSERT_TRUE(store_secret(core.secrets, "engine:key", "engine", "core-only").ok());

    EXPECT_EQ(test::invoke(core, "secret_available", json::object()).value, R"({"available":true})");
    auto stored =
        test::invoke(core, "secret_store", {{"name", "account:1"}, {"label", "Alice"}, {"secret", "k"}});
    EXPECT_TRUE(stored.ok) << stored.error;
    EXPECT_EQ(test::invoke(core, "secret_lookup", {{"name", "account:1"}}).value, R"("k")");
    EXPECT_EQ(lookup_secret(core.secrets, page_secret_name("account:1")).value, "k");
    // "engine:key" was stored directly by the core, so a page lookup of it answers null rather
    // than the core's secret.
    EXPECT_EQ(test::invoke(core, "secret_lookup", {{"name", "engine:key"}}).value, "null");
    EXPECT_TRUE(test::invoke(core, "secret_remove", {{"name", "account:1"}}).ok);
    EXPECT_EQ(test::invoke(core, "secret_lookup", {{"name", "account:1"}}).value, "null");

    // Empty names, names with a space, path-like names and names of 201 characters are all refused
    // with the invalid-name message.
    for (const std::string& bad :
         {std::string(), std::string("a b"), std::string("../x"), std::string(201, 'a')}) {
        auto refused = test::invoke(core, "secret_lookup", {{"name", bad}});
        EXPECT_FALSE(refused.ok) << bad;
        EXPECT_NE(refused.error.find("Nom de secret invalide"), std::string::npos);
    }
    // A secret one byte over 16 KiB is refused.
    auto too_long = test::invoke(
        core, "secret_store", {{"name", "x"}, {"label", "x"}, {"secret", std::string(16 * 1024 + 1, 's')}});
    EXPECT_FALSE(too_long.ok);
}

// The bus runs without a Secret Service, so lookups and stores report unavailable with an empty
// detail, and the commands turn this into available false or the French error.
TEST(SecretStore, NoServiceOnTheBusIsUnavailable) {
    PrivateBus bus;
    const SecretStoreConfig config{std::chrono::seconds(10)};
    EXPECT_FALSE(secret_service_available(config));
    const SecretResult found = lookup_secret(config, "account:a");
    EXPECT_EQ(found.status, Status::unavailable);
    EXPECT_TRUE(found.detail.empty());
    EXPECT_EQ(store_secret(config, "account:a", "A", "s").status, Status::unavailable);

    CoreConfig core;
    core.secrets = config;
    EXPECT_EQ(test::invoke(core, "secret_available", json::object()).value, R"({"available":false})");
    EXPECT_EQ(test::invoke(core, "secret_lookup", {{"name", "a"}}).error,
              "Le trousseau du bureau (Secret Service) ne répond pas.");
}

TEST(SecretStore, NoBusIsUnavailable) {
    TempDir dir;
    // The bus address names a socket path that does not exist.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "none").string()).c_str(), 1);
    const SecretStoreConfig config{std::chrono::seconds(10)};
    EXPECT_FALSE(secret_service_available(config));
    EXPECT_EQ(remove_secret(config, "x").status, Status::unavailable);
}

// A bus that accepts the connection and never says a word: the time limit ends the call.
TEST(SecretStore, ASilentBusEndsAtTheTimeLimit) {
    TempDir dir;
    const std::string path = (dir / "silent").string();
    // A listening Unix socket that is never accepted on: connections wait in its backlog and get
    // no reply, so only the 300 ms limit can end both calls.
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);

    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    const SecretStoreConfig config{std::chrono::milliseconds(300)};
    EXPECT_EQ(lookup_secret(config, "x").status, Status::unavailable);
    EXPECT_FALSE(secret_service_available(config));
    // The listener is closed only after both calls have returned.
    close(listener);
}

}  // namespace
}  // namespace zumli
