// Where the local engine listens: port 11434 on the loopback interface unless the settings say otherwise
// (the engine's own convention: "host", "host:port" or "scheme://host:port").
#pragma once

#include <string>
#include <string_view>

#include "core/common/core_config.h"

namespace zumli {

enum class LoopbackName {
    host_name,  // "localhost": the chat commands
    numeric,    // "127.0.0.1": the provisioning commands
};

// Base URL without a trailing slash, e.g. "http://localhost:11434".
std::string engine_base_url(const CoreConfig& config, LoopbackName name);

// Same, for a given engine address setting (empty: the default).
std::string engine_base_url_for(std::string_view ollama_host, LoopbackName name);

}  // namespace zumli
