// `start_ollama`: launches the engine's server in the background unless it already answers, then waits for
// it.
#pragma once

#include <chrono>
#include <string>

#include "core/common/core_config.h"
#include "core/common/outcome.h"

namespace zumli {

inline constexpr std::string_view kEngineNotFoundText =
    "Moteur IA introuvable. Relancez ZUMLI AI pour l'installer.";
inline constexpr std::string_view kEngineSilentText =
    "Le moteur IA ne répond pas. Redémarrez votre ordinateur puis relancez ZUMLI AI.";

// Another machine's engine is not ours to start: "Le moteur IA ne répond pas à l'adresse <base URL>."
inline constexpr std::string_view kRemoteSilentPrefix = "Le moteur IA ne répond pas à l'adresse ";

struct StartBudget {
    int attempts = 40;
    std::chrono::milliseconds interval{500};
};

// The engine executable inside the install folder when it is there, else `ollama` along PATH; empty when
// neither exists.
std::string engine_executable_path(const CoreConfig& config);

// The server is started with this variable so that a model download cut short (the app closed, the engine
// restarted) keeps its partial files and the next pull resumes instead of starting over.
inline constexpr std::string_view kKeepPartialDownloads = "OLLAMA_NOPRUNE";

Outcome start_ollama(const CoreConfig& config, const StartBudget& budget = {});

}  // namespace zumli
