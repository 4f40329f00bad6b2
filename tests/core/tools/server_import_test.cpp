#include "core/tools/server_import.h"

#include <gtest/gtest.h>

#include <map>

namespace zumli {
namespace {

TEST(ToolServerImport, TakesLocalAndRemoteServersAndNamesEveryEntryItRefuses) {
    const auto read = read_tool_server_import(R"({"mcpServers": {
        "fichiers": {"command": "npx", "args": ["-y", "@scope/serveur", "/home/a b"], "env": {"API_KEY": "s3cr3t"}},
        "recherche": {"url": "https://outils.example.org/mcp", "type": "http"},
        "sans-rien": {},
        "chaîne": "npx",
        "mauvaise-variable": {"command": "x", "env": {"1ABC": "v"}},
        "argument-nul": {"command": "x", "args": ["a\u0000b"]},
        "ftp": {"url": "ftp://example.org"},
        "": {"command": "x"}
    }})");
    ASSERT_TRUE(std::holds_alternative<ToolServerImport>(read));
    const auto& servers = std::get<ToolServerImport>(read);
    ASSERT_EQ(servers.local.size(), 1u);
    EXPECT_EQ(servers.local[0].name, "fichiers");
    EXPECT_EQ(servers.local[0].command, "npx");
    EXPECT_EQ(servers.local[0].arguments, (std::vector<std::string>{"-y", "@scope/serveur", "/home/a b"}));
    ASSERT_EQ(servers.local[0].environment.size(), 1u);
    EXPECT_EQ(servers.local[0].environment[0].second, "s3cr3t");
    ASSERT_EQ(servers.remote.size(), 1u);
    EXPECT_EQ(servers.remote[0].url, "https://outils.example.org/mcp");
    std::map<std::string, std::string> refused(servers.refused.begin(), servers.refused.end());
    EXPECT_EQ(refused.size(), 6u);
    EXPECT_EQ(refused["sans-rien"], "ni commande ni adresse.");
    EXPECT_EQ(refused["chaîne"], "sa description n’est pas un objet.");
    EXPECT_EQ(refused["mauvaise-variable"], "la variable «\u202f1ABC\u202f» n’a pas un nom valide.");
    EXPECT_EQ(refused["argument-nul"], "ses arguments sont illisibles.");
    EXPECT_EQ(refused["ftp"], "son adresse n’est pas une adresse web.");
    EXPECT_EQ(refused[""], "son nom est vide, trop long ou illisible.");
}

TEST(ToolServerImport, RefusesWhatIsNotAListOrIsTooLarge) {
    std::string many = R"({"mcpServers": {)";
    for (int i = 0; i <= 100; ++i)
        many += (i ? "," : "") + ("\"s" + std::to_string(i) + "\": {\"command\": \"x\"}");
    many += "}}";
    const struct {
        std::string text;
        std::string_view expected;
    } cases[] = {
        {"[]", kServerImportUnreadableText},
        {R"({"autre": {}})", kServerImportUnreadableText},
        {"{\"mcpServers\": ", kServerImportUnreadableText},
        {many, kServerImportTooLargeText},
        {std::string(kServerImportMaxBytes + 1, ' '), kServerImportTooLargeText},
        {R"({"mcpServers": {"a": {"command": "x", "args": [[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]}}})",
         kServerImportTooLargeText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const auto read = read_tool_server_import(c.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(read));
        EXPECT_EQ(std::get<std::string>(read), c.expected);
    }
    // The key some editors use reads the same.
    const auto editors = read_tool_server_import(R"({"servers": {"a": {"command": "x"}}})");
    ASSERT_TRUE(std::holds_alternative<ToolServerImport>(editors));
    EXPECT_EQ(std::get<ToolServerImport>(editors).local.size(), 1u);
}

}  // namespace
}  // namespace zumli
