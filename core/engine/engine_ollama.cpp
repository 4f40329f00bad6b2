/*
 * Puts the local engine behind the Engine interface. OllamaEngine builds two base addresses from
 * the selected host. Conversation, tool, embedding and context calls go to the one that names the
 * loopback by host name; listing, readiness probes and downloads go to the one that names it by
 * number. Whether the engine counts as remote is settled once, at construction, from the numeric
 * address and the configured hosts. The class sits in an anonymous namespace, so ollama_engine is
 * the only way other code obtains one.
 */
#include "core/engine/engine_ollama.h"

#include "core/engine/chat.h"
#include "core/engine/engine_models.h"
#include "core/engine/model_context.h"
#include "core/engine/model_pull.h"
#include "core/settings/engine_address.h"

namespace zumli {
namespace {

class OllamaEngine final : public Engine {
  public:
    // Initializer order matters: remote_ is computed from base_, which is declared, and so built,
    // before remote_; moving remote_ above base_ would test an empty address.
    OllamaEngine(const CoreConfig& config, const EngineSelection& selection)
        // The conversation's calls name the loopback by its host name, the provisioning ones by number.
        : chat_base_(engine_base_url_for(selection.host, LoopbackName::host_name)),
          base_(engine_base_url_for(selection.host, LoopbackName::numeric)),
          remote_(!engine_on_this_machine(base_, config.hosts_counted_as_remote)),
          download_limits_(config.download_limits) {}

    // Only the first capability flag depends on where the engine runs (set when it is on this
    // machine); the other three are always true here, and the address reported is the conversation
    // one.
    EngineDescription describe() const override {
        return {std::string(engine_kind_name(EngineKind::ollama)),
                chat_base_,
                remote_,
                {!remote_, true, true, true}};
    }

    Outcome chat(const std::string& model, const std::vector<ChatMessage>& messages,
                 std::optional<std::uint64_t> num_ctx, const MessageSink& on_token, const StallLimits& limits,
                 const CancelToken& cancel) const override {
        // The qualified name reaches the free function, not this member of the same name; num_ctx
        // is handed on as the last argument.
        return zumli::chat(chat_base_ + "/api/chat", model, messages, on_token, limits, cancel, num_ctx);
    }

    Outcome chat_tools(const std::string& model, const json& messages, const json& tools,
                       std::optional<std::uint64_t> num_ctx, std::chrono::milliseconds time_limit,
                       const StallLimits& limits, const ChatToolsStream& stream) const override {
        return zumli::chat_tools(chat_base_ + "/api/chat", model, messages, tools, num_ctx, time_limit,
                                 limits, stream);
    }

    Outcome embed(const std::string& model, const std::vector<std::string>& texts,
                  const EmbedBatchHandler& on_batch, const StallLimits& limits,
                  const CancelToken& cancel) const override {
        return embed_texts(chat_base_ + "/api/embed", model, texts, on_batch, limits, cancel);
    }

    // The cancel token is unused because list_models_at takes none, so a listing cannot be
    // cancelled from here.
    Outcome list_models(const CancelToken&) const override { return list_models_at(base_); }

    Outcome model_context(const std::string& model, const CancelToken& cancel) const override {
        return zumli::model_context(chat_base_, model, cancel);
    }

    EngineReadiness readiness(const std::string& model) const override {
        const auto tags = probe_engine_at(base_);
        // Reachable when /api/tags gave a parseable body, whatever its status; ready when the
        // model is listed exactly or with ":latest", e.g. "llama3" matches a tag "llama3:latest".
        // The message part stays empty.
        return {tags.has_value(), tags.has_value() && model_listed(*tags, model), {}};
    }

    Outcome pull_model(const std::string& model, const MessageSink& progress,
                       const CancelToken& cancel) const override {
        // Downloads use the numeric address and the download stall limits copied from the
        // configuration at construction.
        return pull_model_from(base_, model, progress, download_limits_, cancel);
    }

  private:
    std::string chat_base_;
    std::string base_;
    bool remote_;
    StallLimits download_limits_;
};

}  // namespace

std::unique_ptr<Engine> ollama_engine(const CoreConfig& config, const EngineSelection& selection) {
    return std::make_unique<OllamaEngine>(config, selection);
}

}  // namespace zumli
