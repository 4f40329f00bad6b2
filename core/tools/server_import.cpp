/*
 * Reads the JSON text of an import into local servers, network servers and refused entries. The
 * whole text is refused when it is over kServerImportMaxBytes, fails bounded parsing, lacks an
 * object under "mcpServers" or "servers", or lists more than kServerImportMaxServers entries.
 * Otherwise each entry is judged on its own, so one bad entry never stops the others. An entry
 * with "url" is read as a network server even if it also has "command"; one with neither is
 * refused.
 */
#include "core/tools/server_import.h"

#include <optional>

#include "core/common/bounded_json.h"
#include "core/common/utf8.h"

namespace zumli {

namespace {

constexpr JsonLimits kImportLimits{kServerImportMaxBytes, 16};

// The limit is counted in UTF-8 characters, not bytes, but control bytes are rejected one by one;
// bytes of 0x80 and above pass, so accented names are kept.
bool printable_name(std::string_view name) {
    if (name.empty() || utf8_length(name) > kServerNameMax) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// Letters and underscores may appear anywhere, digits only after the first byte: "API_KEY2"
// passes, while "2KEY" and "MY-KEY" are refused. The name is at most 128 bytes.
bool variable_name(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

// A text a program may be handed: bounded and without the byte that would cut it short.
bool argument_text(const json& value, std::size_t max) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.size() <= max && text.find('\0') == std::string::npos;
}

// Fills `server` while it checks, so a refusal leaves it half-filled; the caller keeps it only
// when no reason comes back. Absent `args` or `env` give empty lists.
std::optional<std::string> read_local(const std::string& name, const json& entry, LocalToolServer& server) {
    server.name = name;
    if (!argument_text(entry.at("command"), kServerCommandMax) ||
        entry.at("command").get_ref<const std::string&>().empty())
        return "la commande est vide ou illisible.";
    server.command = entry.at("command").get<std::string>();
    if (const auto args = entry.find("args"); args != entry.end()) {
        if (!args->is_array() || args->size() > kServerArgumentsMax) return "ses arguments sont illisibles.";
        for (const json& argument : *args) {
            if (!argument_text(argument, kServerCommandMax)) return "ses arguments sont illisibles.";
            server.arguments.push_back(argument.get<std::string>());
        }
    }
    if (const auto env = entry.find("env"); env != entry.end()) {
        if (!env->is_object() || env->size() > kServerVariablesMax)
            return "ses variables d’environnement sont illisibles.";
        for (const auto& [variable, value] : env->items()) {
            if (!variable_name(variable))
                return "la variable «\u202f" + variable + "\u202f» n’a pas un nom valide.";
            if (!argument_text(value, kServerValueMax))
                return "la valeur de «\u202f" + variable + "\u202f» est illisible.";
            server.environment.emplace_back(variable, value.get<std::string>());
        }
    }
    return std::nullopt;
}

std::optional<std::string> read_remote(const std::string& name, const json& entry, RemoteToolServer& server) {
    server.name = name;
    // The address gets the same length bound as a command.
    if (!argument_text(entry.at("url"), kServerCommandMax)) return "son adresse est illisible.";
    const std::string url = entry.at("url").get<std::string>();
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)
        return "son adresse n’est pas une adresse web.";
    server.url = url;
    return std::nullopt;
}

}  // namespace

std::variant<ToolServerImport, std::string> read_tool_server_import(std::string_view text) {
    // Checked before parsing, so an oversized text costs no parse.
    if (text.size() > kServerImportMaxBytes) return std::string(kServerImportTooLargeText);
    const BoundedJson<json> parsed = parse_json_bounded(text, kImportLimits);
    if (parsed.status == JsonStatus::over_limit) return std::string(kServerImportTooLargeText);
    if (!parsed.ok() || !parsed.value.is_object()) return std::string(kServerImportUnreadableText);
    // The common key, and the one some editors use.
    const json* servers = nullptr;
    // A key that is present but not holding an object is passed over for the next one.
    for (const char* key : {"mcpServers", "servers"})
        if (const auto found = parsed.value.find(key); found != parsed.value.end() && found->is_object()) {
            servers = &*found;
            break;
        }
    if (servers == nullptr) return std::string(kServerImportUnreadableText);
    // Too many entries refuses the whole import rather than taking the first ones.
    if (servers->size() > kServerImportMaxServers) return std::string(kServerImportTooLargeText);

    ToolServerImport result;
    for (const auto& [name, entry] : servers->items()) {
        // A bad name is still shown in its refusal, cut to kServerNameMax bytes and passed through
        // decode_utf8_lenient.
        const std::string shown =
            printable_name(name) ? name : decode_utf8_lenient(name.substr(0, kServerNameMax));
        if (!printable_name(name)) {
            result.refused.emplace_back(shown, "son nom est vide, trop long ou illisible.");
            continue;
        }
        if (!entry.is_object()) {
            result.refused.emplace_back(name, "sa description n’est pas un objet.");
            continue;
        }
        std::optional<std::string> why;
        // Checked before "command", so an entry with both is read as a network server.
        if (entry.contains("url")) {
            RemoteToolServer server;
            why = read_remote(name, entry, server);
            if (!why) result.remote.push_back(std::move(server));
        } else if (entry.contains("command")) {
            LocalToolServer server;
            why = read_local(name, entry, server);
            if (!why) result.local.push_back(std::move(server));
        } else {
            why = "ni commande ni adresse.";
        }
        if (why) result.refused.emplace_back(name, *why);
    }
    return result;
}

}  // namespace zumli
