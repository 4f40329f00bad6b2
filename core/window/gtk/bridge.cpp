#include "core/window/gtk/bridge.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "core/command/page_protocol.h"

namespace zumli::app {

struct BridgeState {
    WebKitWebView* view = nullptr;  // kept alive for the whole process
    const CommandTable* table = nullptr;
    std::string command_log;

    std::mutex mutex;  // guards everything below
    std::uint64_t generation = 0;
    bool closed = false;
    bool flush_scheduled = false;
    std::vector<std::string> pending;      // "[channelId,seq,message]" entries, in the order they were sent
    std::vector<std::string> settlements;  // "[call,ok,text]" completions, in the order they came
    std::map<std::uint64_t, CancelToken> running;  // the current page's calls, by its number
};

namespace {

using StatePtr = std::shared_ptr<BridgeState>;

// Channel messages wait at most about one frame (60 Hz) before they are handed to the page.
constexpr guint kFlushIntervalMs = 16;

bool own_origin(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && g_str_has_prefix(uri, "zumli://app/");
}

// Main thread: hands every queued channel message and completion to the page in one script evaluation. The
// script is text: nothing of it is a JavaScript value in this process (no callback is asked for, so WebKit
// builds none for the script's own result either).
void flush(const StatePtr& state) {
    std::vector<std::string> batch;
    std::vector<std::string> settlements;
    {
        const std::lock_guard lock(state->mutex);
        state->flush_scheduled = false;
        if (state->closed) {
            state->pending.clear();
            state->settlements.clear();
        }
        batch.swap(state->pending);
        settlements.swap(state->settlements);
    }
    const std::string script = delivery_script(batch, settlements);
    if (script.empty()) return;
    webkit_web_view_evaluate_javascript(state->view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean flush_on_main(gpointer data) {
    flush(*static_cast<StatePtr*>(data));
    return G_SOURCE_REMOVE;
}

void delete_state_ptr(gpointer data) {
    delete static_cast<StatePtr*>(data);
}

// One channel of one page: numbers its messages and queues them for the main thread.
class PageSink final : public ChannelSink {
  public:
    PageSink(StatePtr state, std::uint64_t generation, std::uint64_t id)
        : state_(std::move(state)), generation_(generation), id_(id) {}

    void deliver(std::string message) noexcept override {
        try {
            const std::lock_guard lock(state_->mutex);
            if (state_->closed || state_->generation != generation_) return;  // that page is gone
            std::string entry = channel_entry(id_, next_seq_, message);
            state_->pending.push_back(std::move(entry));
            ++next_seq_;
            if (!state_->flush_scheduled) {
                state_->flush_scheduled = true;
                // One flush per frame at most: what arrives meanwhile joins the batch. A source that is
                // always ready at default priority would keep GTK from ever drawing a frame during a fast
                // stream; a timer leaves the loop free between flushes and still bounds the wait.
                g_timeout_add_full(G_PRIORITY_DEFAULT, kFlushIntervalMs, flush_on_main, new StatePtr(state_),
                                   delete_state_ptr);
            }
        } catch (...) {
            // Out of memory: the message is dropped, the command carries on.
        }
    }

  private:
    StatePtr state_;
    std::uint64_t generation_;
    std::uint64_t id_;
    std::uint64_t next_seq_ = 0;  // guarded by the state's mutex
};

// Accepts exactly the page's channel value {"__zumliChannel": <positive integer>}.
class PageChannels final : public ChannelFactory {
  public:
    PageChannels(StatePtr state, std::uint64_t generation)
        : state_(std::move(state)), generation_(generation) {}

    std::optional<Channel> make(const std::string&, const json& value) override {
        const auto id = page_channel_id(value);
        if (!id) return std::nullopt;
        return Channel(std::make_shared<PageSink>(state_, generation_, *id));
    }

  private:
    StatePtr state_;
    std::uint64_t generation_;
};

struct Settlement {
    StatePtr state;
    std::uint64_t call;
    std::uint64_t generation;
    Outcome outcome;
};

// Main thread: queues the call's completion after every message its channels sent, then hands both over at
// once. A completion for a page that has gone is dropped: the new page numbers its calls afresh.
gboolean settle_on_main(gpointer data) {
    auto* settlement = static_cast<Settlement*>(data);
    const StatePtr& state = settlement->state;
    {
        const std::lock_guard lock(state->mutex);
        if (state->closed || state->generation != settlement->generation) return G_SOURCE_REMOVE;
        state->running.erase(settlement->call);
        try {
            state->settlements.push_back(settlement_entry(settlement->call, settlement->outcome));
        } catch (...) {
            state->settlements.push_back(
                settlement_entry(settlement->call, Outcome::failure(kUndeliveredText)));
        }
    }
    flush(state);
    return G_SOURCE_REMOVE;
}

void delete_settlement(gpointer data) {
    delete static_cast<Settlement*>(data);
}

// A reply usable from any thread: async commands complete on their worker thread.
Reply reply_for(const StatePtr& state, std::uint64_t call, std::uint64_t generation) {
    return [state, call, generation](const Outcome& outcome) {
        // Runs at once when already on the main thread (sync commands), else queued to it.
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, settle_on_main,
                                   new Settlement{state, call, generation, outcome}, delete_settlement);
    };
}

// `{cancel: <number>}`: cancels that call of the current page if it still runs; answers null either way.
void cancel_call(const StatePtr& state, std::optional<std::uint64_t> call) {
    std::optional<CancelToken> token;
    if (call) {
        const std::lock_guard lock(state->mutex);
        if (const auto found = state->running.find(*call); found != state->running.end())
            token = found->second;
    }
    if (token) token->cancel();  // outside the lock: the work's wake-ups run here
}

void log_command(const std::string& log, const std::string& name) {
    if (log.empty()) return;
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = name + "\n";
    const ssize_t written = ::write(fd, line.data(), line.size());
    static_cast<void>(written);  // a debugging aid: a failed write changes nothing for the page
    ::close(fd);
}

// --- calls from the page ---

// A message the page posted. A refusal answers the post's own promise at once, with the French text only (no
// value of ours); a call is answered later through the delivery script, and its post is left unanswered,
// which WebKit resolves with `undefined`.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    const StatePtr& state = *static_cast<StatePtr*>(data);
    if (!own_origin(state->view)) {
        webkit_script_message_reply_return_error_message(reply, kForeignOriginText);
        return TRUE;
    }
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    auto message = read_page_message(text != nullptr ? std::optional<std::string_view>(text) : std::nullopt);
    g_free(text);
    if (const auto* refusal = std::get_if<PageRefusal>(&message)) {
        webkit_script_message_reply_return_error_message(reply, refusal->text.c_str());
        return TRUE;
    }
    if (const auto* cancel = std::get_if<PageCancel>(&message)) {
        cancel_call(state, cancel->call);
        return TRUE;
    }
    auto& call = std::get<PageInvoke>(message);
    log_command(state->command_log, call.name);

    std::uint64_t generation = 0;
    const CancelToken cancel;
    {
        const std::lock_guard lock(state->mutex);
        generation = state->generation;
        state->running.insert_or_assign(call.call, cancel);
    }
    PageChannels channels(state, generation);
    state->table->invoke(call.name, call.args, channels, reply_for(state, call.call, generation), cancel);
    return TRUE;
}

}  // namespace

Bridge::Bridge(WebKitWebView* view, const CommandTable& table, std::string command_log)
    : state_(std::make_shared<BridgeState>()) {
    state_->view = WEBKIT_WEB_VIEW(g_object_ref(view));
    state_->table = &table;
    state_->command_log = std::move(command_log);
}

void Bridge::attach(WebKitUserContentManager* manager) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ipc", nullptr);
    g_signal_connect_data(
        manager, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), new StatePtr(state_),
        [](gpointer data, GClosure*) { delete static_cast<StatePtr*>(data); }, G_CONNECT_DEFAULT);
}

void Bridge::page_changed() {
    std::map<std::uint64_t, CancelToken> running;
    {
        const std::lock_guard lock(state_->mutex);
        ++state_->generation;
        state_->pending.clear();
        state_->settlements.clear();
        running.swap(state_->running);
    }
    // Nobody is left to await the old page's calls.
    for (const auto& [call, token] : running) token.cancel();
}

void Bridge::close() {
    const std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->pending.clear();
    state_->settlements.clear();
}

}  // namespace zumli::app
