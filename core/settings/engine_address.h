// Where the local engine listens: port 11434 on the loopback interface unless the settings say otherwise
// (the engine's own convention: "host", "host:port" or "scheme://host:port").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/core_config.h"

namespace zumli {

enum class LoopbackName {
    host_name,  // "localhost": the chat commands
    numeric,    // "127.0.0.1": the provisioning commands
};

// The engine the commands use now: the live choice when there is one, else the start-up settings.
EngineSelection engine_in_use(const CoreConfig& config);

// Gives `config` a live engine choice, started from its engine address, unless it has one already.
CoreConfig with_engine_choice(CoreConfig config);

// Base URL without a trailing slash, e.g. "http://localhost:11434".
std::string engine_base_url(const CoreConfig& config, LoopbackName name);

// Same, for a given engine address setting (empty: the default).
std::string engine_base_url_for(std::string_view ollama_host, LoopbackName name);

// The host of a base URL as built above: "http://gpu.local:11434" gives "gpu.local", IPv6 keeps brackets.
std::string engine_url_host(std::string_view base_url);

// Whether a base URL names this machine (localhost, 127.0.0.0/8, [::1]). A host listed in
// `counted_as_remote` is taken for another machine: tests use it to show a second loopback address as a
// distant engine.
bool engine_on_this_machine(std::string_view base_url, const std::vector<std::string>& counted_as_remote);

// The folder the app installs the local engine into (`<data folder>/ollama`); nothing without a data folder.
std::optional<std::filesystem::path> engine_dir(const CoreConfig& config);

// Whether the configured engine is this machine's.
bool engine_is_local(const CoreConfig& config);

}  // namespace zumli
