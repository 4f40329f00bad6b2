// What a conversation needs of an engine, whichever protocol it speaks: stream a reply (with tools and
// pictures), embed texts, list and describe models, and download models where the engine can. One
// implementation per protocol (engine_ollama, engine_openai); `open_engine` picks the one the live choice
// names, once per command call, so a reply keeps the engine it started with.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/cancel_token.h"
#include "core/common/core_config.h"
#include "core/common/json.h"
#include "core/common/message_sink.h"
#include "core/common/outcome.h"
#include "core/common/stall_limits.h"
#include "core/engine/chat_message.h"
#include "core/engine/chat_tools.h"
#include "core/engine/embed.h"

namespace zumli {

// What the engine can do, for the page to offer only that.
struct EngineAbilities {
    bool install = false;     // the app installs and starts it on this machine
    bool download = false;    // it downloads models when asked (the vision model among them)
    bool embeddings = false;  // it embeds texts (long documents are searched through it)
    bool pictures = false;    // its models may take pictures
};

struct EngineDescription {
    std::string kind;     // the protocol, by its name in kEngineKinds
    std::string address;  // where it answers, for messages
    bool remote = false;  // another machine's
    EngineAbilities can;
};

// {"kind", "address", "remote", "can": {"install", "download", "embeddings", "pictures"}}.
ordered_json engine_description_json(const EngineDescription& description);

// Whether the engine answers and holds a model, for the start screen.
struct EngineReadiness {
    bool answering = false;
    bool model_ready = false;
    // Why it does not answer, in French, when the engine says; empty otherwise.
    std::string problem;
};

class Engine {
  public:
    virtual ~Engine() = default;

    virtual EngineDescription describe() const = 0;

    // Streams the reply's text to `on_token`; completes with the engine's figures (eval_count…) or null.
    virtual Outcome chat(const std::string& model, const std::vector<ChatMessage>& messages,
                         std::optional<std::uint64_t> num_ctx, const MessageSink& on_token,
                         const StallLimits& limits, const CancelToken& cancel) const = 0;

    // One agent step: the reply message in the local engine's shape ({role, content, tool_calls}).
    virtual Outcome chat_tools(const std::string& model, const json& messages, const json& tools,
                               std::optional<std::uint64_t> num_ctx, std::chrono::milliseconds time_limit,
                               const StallLimits& limits, const ChatToolsStream& stream) const = 0;

    // {"count", "dimensions"}; each batch's vectors go to `on_batch` as they come.
    virtual Outcome embed(const std::string& model, const std::vector<std::string>& texts,
                          const EmbedBatchHandler& on_batch, const StallLimits& limits,
                          const CancelToken& cancel) const = 0;

    // [{"name", "size", "vision"?}], or a French failure.
    virtual Outcome list_models(const CancelToken& cancel) const = 0;

    // {"contextLength": N or null}.
    virtual Outcome model_context(const std::string& model, const CancelToken& cancel) const = 0;

    virtual EngineReadiness readiness(const std::string& model) const = 0;

    // Each progress line to `progress`; a French failure where the engine downloads nothing.
    virtual Outcome pull_model(const std::string& model, const MessageSink& progress,
                               const CancelToken& cancel) const = 0;
};

// The engine `selection` names, with `config`'s limits and the key kept for its address; `key`, when given,
// is sent instead (« Tester » with a key typed in but not saved yet).
std::unique_ptr<Engine> engine_for(const CoreConfig& config, const EngineSelection& selection,
                                   const std::optional<std::string>& key = std::nullopt);

// The engine in use now (the live choice).
std::unique_ptr<Engine> open_engine(const CoreConfig& config);

}  // namespace zumli
