/*
 * Turns the configured engine host into a base URL and decides whether that URL is this machine.
 * engine_base_url_for normalises a host value. engine_in_use takes the shared engine choice when
 * there is one, otherwise the fields copied into the config. engine_on_this_machine and
 * engine_is_local build on both of these. engine_dir puts the engine's install folder under the
 * data folder.
 */
#include "core/settings/engine_address.h"

#include "core/settings/engine_choice.h"

namespace zumli {

namespace {
constexpr std::string_view kDefaultPort = "11434";

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '/'))
        text.remove_suffix(1);
    return text;
}
// A dotted-quad IPv4 address in 127.0.0.0/8, written with digits only: a name that merely starts with
// "127." (127.example.com) is some other machine's name.
bool is_loopback_ipv4(std::string_view host) {
    int parts = 0;
    int first = -1;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        while (digits < host.size() && host[digits] >= '0' && host[digits] <= '9') {
            value = value * 10 + (host[digits] - '0');
            // More than three digits in a part is refused, which also keeps value small.
            if (++digits > 3) return false;
        }
        if (digits == 0 || value > 255) return false;
        if (first < 0) first = value;
        host.remove_prefix(digits);
        ++parts;
        if (host.empty()) break;
        // Any separator other than a dot, or text after a fourth part, ends the check.
        if (host.front() != '.' || parts == 4) return false;
        host.remove_prefix(1);
    }
    return parts == 4 && first == 127;
}
}  // namespace

std::string engine_base_url_for(std::string_view ollama_host, LoopbackName name) {
    const std::string default_host = name == LoopbackName::numeric ? "127.0.0.1" : "localhost";
    std::string_view value = trim(ollama_host);
    if (value.empty()) return "http://" + default_host + ":" + std::string(kDefaultPort);

    std::string scheme = "http";
    if (const auto separator = value.find("://"); separator != std::string_view::npos) {
        scheme = std::string(value.substr(0, separator));
        value.remove_prefix(separator + 3);
    }
    // Anything after the authority (a path) is not part of the address.
    if (const auto slash = value.find('/'); slash != std::string_view::npos) value = value.substr(0, slash);

    std::string host;
    std::string port;
    // A bracketed IPv6 host keeps its brackets. Example: "[::1]:8080" gives host "[::1]" and port
    // "8080". Without a ']' the whole value becomes the host.
    if (!value.empty() && value.front() == '[') {
        const auto close = value.find(']');
        host = std::string(value.substr(0, close == std::string_view::npos ? value.size() : close + 1));
        if (close != std::string_view::npos && close + 1 < value.size() && value[close + 1] == ':') {
            port = std::string(value.substr(close + 2));
        }
    } else if (const auto colon = value.rfind(':'); colon != std::string_view::npos) {
        host = std::string(value.substr(0, colon));
        port = std::string(value.substr(colon + 1));
    } else {
        host = std::string(value);
    }
    if (host.empty() || host == "0.0.0.0") host = default_host;
    if (host == "[::]") host = "[::1]";
    if (port.empty()) port = scheme == "https" ? "443" : std::string(kDefaultPort);
    return scheme + "://" + host + ":" + port;
}

EngineSelection engine_in_use(const CoreConfig& config) {
    // A shared choice's current selection takes precedence over the fields copied into the config.
    if (config.engine_choice) return *config.engine_choice->current();
    return {config.engine_host, config.engine_host_from_environment, config.engine_kind,
            config.openai_server};
}

CoreConfig with_engine_choice(CoreConfig config) {
    // A shared choice is created, seeded from the config's fields, only when there is none yet;
    // the config is changed as a copy and returned.
    if (!config.engine_choice)
        config.engine_choice = std::make_shared<EngineChoice>(
            EngineSelection{config.engine_host, config.engine_host_from_environment, config.engine_kind,
                            config.openai_server});
    return config;
}

std::string engine_base_url(const CoreConfig& config, LoopbackName name) {
    return engine_base_url_for(engine_in_use(config).host, name);
}

std::string engine_url_host(std::string_view base_url) {
    if (const auto separator = base_url.find("://"); separator != std::string_view::npos)
        base_url.remove_prefix(separator + 3);
    if (!base_url.empty() && base_url.front() == '[') {
        const auto close = base_url.find(']');
        return std::string(base_url.substr(0, close == std::string_view::npos ? base_url.size() : close + 1));
    }
    return std::string(base_url.substr(0, base_url.rfind(':')));
}

bool engine_on_this_machine(std::string_view base_url, const std::vector<std::string>& counted_as_remote) {
    const std::string host = engine_url_host(base_url);
    // A host listed as remote counts as remote even when it is a loopback name.
    for (const std::string& remote : counted_as_remote)
        if (host == remote) return false;
    return host == "localhost" || host == "[::1]" || is_loopback_ipv4(host);
}

std::optional<std::filesystem::path> engine_dir(const CoreConfig& config) {
    // Without a data folder there is no install folder; engine_state_of treats that as ok.
    if (!config.data_folder) return std::nullopt;
    return *config.data_folder / "ollama";
}

bool engine_is_local(const CoreConfig& config) {
    // A server of another protocol is never this machine's engine to install, start or fill.
    if (engine_kind_at_server(engine_in_use(config).kind)) return false;
    return engine_on_this_machine(engine_base_url(config, LoopbackName::numeric),
                                  config.hosts_counted_as_remote);
}

}  // namespace zumli
