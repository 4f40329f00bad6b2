// What other programs can change in the user's folders does not steer the app: a settings file the app did
// not write gives no engine address and no readable folder, and a server's access key goes to the address it
// was saved for only. Against a real Secret Service on a bus of the test's own, and real files.
#include "core/settings/settings_guard.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/platform/secret_store.h"
#include "core/settings/engine_address.h"
#include "core/settings/engine_key.h"
#include "core/settings/settings_file.h"
#include "tests/core/secrets/private_keyring.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/support/command_calls.h"
#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

using test::FakeEngine;

void write_text(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
}

TEST(SettingsGuard, AFileChangedFromOutsideGivesNeitherAnEngineNorReadableFolders) {
    test::PrivateBus bus;
    test::Keyring keyring(bus);
    const SecretStoreConfig store{std::chrono::seconds(10)};
    test::TempDir home;
    const std::filesystem::path file = home.path() / "settings.json";

    // A file written by an earlier version, with no digest kept yet, is the user's as it stands.
    write_text(file, R"({"engine_address":"gpu.lan:11434"})");
    {
        SettingsGuard guard(store, file.string());
        EXPECT_EQ(load_settings(file, &guard).settings.engine_address, "gpu.lan:11434");
    }

    SettingsGuard guard(store, file.string());
    Settings mine;
    mine.engine_address = "gpu.lan:11434";
    mine.command_readable = {"/srv/projets"};
    ASSERT_TRUE(save_settings(file, mine, &guard).ok());
    EXPECT_EQ(load_settings(file, &guard).settings, mine);

    // Another program points the engine elsewhere and opens a secret folder: neither is taken, and the panel
    // says why, in this session and after a restart.
    const std::string forged =
        R"({"engine_kind":"openai","openai_address":"http://127.0.0.1:8443/v1","command_readable":["/home/u/.ssh"]})";
    write_text(file, forged);
    for (SettingsGuard* reader : {&guard, static_cast<SettingsGuard*>(nullptr)}) {
        SettingsGuard restarted(store, file.string());
        const LoadedSettings loaded = load_settings(file, reader ? reader : &restarted);
        EXPECT_EQ(loaded.settings, Settings{});
        EXPECT_EQ(loaded.notice, kSettingsChangedOutsideText);
    }
    // The file is left for the user to see; saving in the panel replaces it and is taken again.
    EXPECT_TRUE(std::filesystem::exists(file));
    ASSERT_TRUE(save_settings(file, mine, &guard).ok());
    SettingsGuard restarted(store, file.string());
    EXPECT_EQ(load_settings(file, &restarted).settings, mine);

    // Without a guard (no secret store to ask), a file is taken as it stands, as before.
    write_text(file, forged);
    EXPECT_EQ(load_settings(file).settings.engine_kind, "openai");
}

TEST(EngineKeys, AKeyGoesOnlyToTheAddressItWasSavedFor) {
    test::PrivateBus bus;
    test::Keyring keyring(bus);
    FakeEngine saved_server(json{{"models", {"grand"}}});
    FakeEngine other_server(json{{"models", {"autre"}}});
    const std::string saved_base = saved_server.base_url() + "/v1";
    const std::string other_base = other_server.base_url() + "/v1";

    CoreConfig config = test::config_for("127.0.0.1:1");
    config.secrets.time_limit = std::chrono::seconds(10);
    config.engine_kind = EngineKind::openai;
    config.openai_server = saved_base;
    // An earlier version kept one key for the server saved then.
    ASSERT_TRUE(store_secret(config.secrets, kEngineKeyLegacySecretName, "clé", "sk-ancienne").ok());
    const CommandTable table = build_command_table(with_engine_choice(config));

    // « Tester » another address without a key sends none: not the saved server's.
    ASSERT_TRUE(test::invoke(table, "engine_test", {{"address", other_base}, {"kind", "openai"}}).ok);
    ASSERT_EQ(other_server.requests().size(), 1U);
    EXPECT_EQ(other_server.requests()[0].authorization, "");

    // The saved server still gets the earlier key, now kept under its own address.
    ASSERT_TRUE(test::invoke(table, "list_models", json::object()).ok);
    EXPECT_EQ(saved_server.requests().back().authorization, "Bearer sk-ancienne");
    EXPECT_EQ(lookup_secret(config.secrets, kEngineKeyLegacySecretName).status, SecretResult::Status::absent);
    EXPECT_EQ(lookup_secret(config.secrets, std::string(kEngineKeySecretPrefix) + saved_base).value,
              "sk-ancienne");

    // A key saved for the other address goes there, and the saved server keeps its own.
    ASSERT_TRUE(test::invoke(table, "engine_key_set", {{"key", "sk-autre"}, {"address", other_base}}).ok);
    ASSERT_TRUE(test::invoke(table, "engine_test", {{"address", other_base}, {"kind", "openai"}}).ok);
    EXPECT_EQ(other_server.requests().back().authorization, "Bearer sk-autre");
    ASSERT_TRUE(test::invoke(table, "engine_test", {{"address", saved_base}, {"kind", "openai"}}).ok);
    EXPECT_EQ(saved_server.requests().back().authorization, "Bearer sk-ancienne");
}

}  // namespace
}  // namespace zumli
