// The list of tool servers other apps keep (`{"mcpServers": {name: {command, args, env} | {url}}}`), read for
// « Importer »: local servers and network ones apart, each entry checked and bounded, and every entry that
// cannot be taken named with its reason in French rather than dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zumli {

inline constexpr std::size_t kServerImportMaxBytes = std::size_t{1} << 20;
inline constexpr std::size_t kServerImportMaxServers = 100;
inline constexpr std::size_t kServerNameMax = 64;
inline constexpr std::size_t kServerCommandMax = 4096;
inline constexpr std::size_t kServerArgumentsMax = 256;
inline constexpr std::size_t kServerVariablesMax = 64;
inline constexpr std::size_t kServerValueMax = 32 * 1024;

inline constexpr std::string_view kServerImportUnreadableText =
    "Ce texte n’est pas une liste de serveurs d’outils (un objet JSON «\u202fmcpServers\u202f» est attendu).";
inline constexpr std::string_view kServerImportTooLargeText =
    "Cette liste de serveurs d’outils est trop volumineuse.";

struct LocalToolServer {
    std::string name;
    std::string command;
    std::vector<std::string> arguments;
    // The variables the user gave it; their values go to the Secret Service, never to a settings file.
    std::vector<std::pair<std::string, std::string>> environment;
};

struct RemoteToolServer {
    std::string name;
    std::string url;
};

struct ToolServerImport {
    std::vector<LocalToolServer> local;
    std::vector<RemoteToolServer> remote;
    std::vector<std::pair<std::string, std::string>> refused;  // the entry's name, and why in French
};

// The servers the text lists, or why none could be read (a French sentence).
std::variant<ToolServerImport, std::string> read_tool_server_import(std::string_view text);

}  // namespace zumli
