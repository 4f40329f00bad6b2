/*
 * Turns an engine's description into JSON and maps an engine selection to the protocol
 * implementation that serves it. `open_engine` reads the live choice again on each call, so every
 * call gets the engine chosen at that moment.
 */
#include "core/engine/engine.h"

#include "core/engine/engine_ollama.h"
#include "core/engine/engine_openai.h"
#include "core/settings/engine_address.h"

namespace zumli {

// Builds `can` first and adds it last, so the ordered members come out as kind, address, remote,
// can.
ordered_json engine_description_json(const EngineDescription& description) {
    ordered_json can;
    can["install"] = description.can.install;
    can["download"] = description.can.download;
    can["embeddings"] = description.can.embeddings;
    can["pictures"] = description.can.pictures;
    ordered_json value;
    value["kind"] = description.kind;
    value["address"] = description.address;
    value["remote"] = description.remote;
    value["can"] = std::move(can);
    return value;
}

// The one place that knows which protocols there are.
std::unique_ptr<Engine> engine_for(const CoreConfig& config, const EngineSelection& selection,
                                   const std::optional<std::string>& key) {
    // The openai case returns here. The ollama case breaks out to the shared return below, so the
    // local engine is built for ollama and for any kind value the switch does not name.
    switch (selection.kind) {
        case EngineKind::openai:
            return openai_engine(config, selection, key);
        case EngineKind::ollama:
            break;
    }
    return ollama_engine(config, selection);
}

// No key override is passed, so the engine uses the key kept for its address.
std::unique_ptr<Engine> open_engine(const CoreConfig& config) {
    return engine_for(config, engine_in_use(config));
}

}  // namespace zumli
