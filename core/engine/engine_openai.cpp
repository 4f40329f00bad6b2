/*
 * Puts an OpenAI-compatible server behind the Engine interface. OpenAiEngine keeps one
 * OpenAiServer (address and key) and forwards each call to the matching openai_ function. It is
 * always described as remote, with only the last two capability flags set. It drops num_ctx and
 * cannot download, so pull_model always fails with a fixed French text. Readiness is a model
 * listing: reachable when the listing succeeds, ready when an entry's name equals the model.
 */
#include "core/engine/engine_openai.h"

#include "core/engine/openai_client.h"
#include "core/engine/openai_documents.h"
#include "core/settings/engine_key.h"

namespace zumli {
namespace {

class OpenAiEngine final : public Engine {
  public:
    explicit OpenAiEngine(OpenAiServer server) : server_(std::move(server)) {}

    EngineDescription describe() const override {
        return {std::string(engine_kind_name(EngineKind::openai)),
                server_.base,
                true,
                {false, false, true, true}};
    }

    // num_ctx is unnamed and dropped here too, unlike the local engine, which forwards it.
    Outcome chat(const std::string& model, const std::vector<ChatMessage>& messages,
                 std::optional<std::uint64_t>, const MessageSink& on_token, const StallLimits& limits,
                 const CancelToken& cancel) const override {
        return openai_chat(server_, model, messages, on_token, limits, cancel);
    }

    // A server sizes its own context: `num_ctx` is the local engine's.
    Outcome chat_tools(const std::string& model, const json& messages, const json& tools,
                       std::optional<std::uint64_t>, std::chrono::milliseconds time_limit,
                       const StallLimits& limits, const ChatToolsStream& stream) const override {
        return openai_chat_tools(server_, model, messages, tools, time_limit, limits, stream);
    }

    Outcome embed(const std::string& model, const std::vector<std::string>& texts,
                  const EmbedBatchHandler& on_batch, const StallLimits& limits,
                  const CancelToken& cancel) const override {
        return openai_embed_texts(server_, model, texts, on_batch, limits, cancel);
    }

    Outcome list_models(const CancelToken& cancel) const override {
        return openai_list_models(server_, cancel);
    }

    Outcome model_context(const std::string& model, const CancelToken& cancel) const override {
        return openai_model_context(server_, model, cancel);
    }

    // Nothing to install, start or download: ready when it lists the model.
    EngineReadiness readiness(const std::string& model) const override {
        // Called without a cancel token, unlike list_models, so a readiness check cannot be
        // cancelled.
        const Outcome listed = openai_list_models(server_);
        bool listed_model = false;
        if (listed.ok())
            for (const auto& entry : listed.value()) listed_model = listed_model || entry["name"] == model;
        // A failed listing passes its error text on as the readiness message; a successful one
        // leaves it empty.
        return {listed.ok(), listed_model, listed.ok() ? std::string() : listed.error()};
    }

    Outcome pull_model(const std::string&, const MessageSink&, const CancelToken&) const override {
        return Outcome::failure(std::string(kOpenAiNoDownloadText));
    }

  private:
    OpenAiServer server_;
};

}  // namespace

std::unique_ptr<Engine> openai_engine(const CoreConfig& config, const EngineSelection& selection,
                                      const std::optional<std::string>& key) {
    // A key passed in takes precedence over the key stored for the server's address; the stored
    // key is looked up only when none is given.
    return std::make_unique<OpenAiEngine>(
        OpenAiServer{selection.server, key ? *key : engine_key_for(config, selection.server).key});
}

}  // namespace zumli
