/*
 * Speaks the MCP protocol as a client over an McpTransport whose lines arrive on the transport's
 * own thread. initialize must come first: it starts the transport once, negotiates a version and
 * stores the server's description. Each outgoing request gets an integer id and a shared Pending
 * slot in pending_; the caller then waits on changed_ until receive fills the slot, the session
 * ends, the user cancels or the server stays quiet too long. Messages the client did not ask for
 * are counted, and too many in one second end the session. All shared state (pending_,
 * end_reason_, counters) is guarded by mutex_, and handlers are called outside it.
 */
#include "core/tools/mcp_client.h"

#include <algorithm>

#include "core/common/utf8.h"

namespace zumli {

namespace {

constexpr std::size_t kServerWordsMax = 300;  // characters of a server's own error shown to the user

// A server's words, cut to a readable length, never bytes that would break the page.
std::string server_words(std::string_view text) {
    // Cuts at kServerWordsMax characters and decodes leniently so the text is valid UTF-8; for
    // example, a 350-character message keeps its first 300 characters and gains "…".
    std::string words = decode_utf8_lenient(text.substr(0, utf8_prefix_bytes(text, kServerWordsMax)));
    if (utf8_length(text) > kServerWordsMax) words += "…";
    return words;
}

std::string refused_text(const std::string& message) {
    if (message.empty()) return "Le serveur d’outils a refusé la demande.";
    return "Le serveur d’outils a refusé la demande\u202f: " + server_words(message);
}

std::string version_refused_text(const std::string& version) {
    return "Ce serveur d’outils parle la version «\u202f" + server_words(version) +
           "\u202f» du protocole MCP, que ZUMLI ne prend pas en charge (versions acceptées\u202f: " +
           std::string(kMcpVersions[0]) + " et " + std::string(kMcpVersions[1]) + ").";
}

std::string text_member(const json& object, const char* name) {
    if (!object.is_object()) return {};
    const auto member = object.find(name);
    return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

// Only integer ids can match, because the client numbers its requests from next_id_; a string or
// fractional id from the server never finds a pending request.
std::optional<long long> integer_id(const json& id) {
    if (id.is_number_integer()) return id.get<long long>();
    return std::nullopt;
}

}  // namespace

// Shared between the waiting caller and the receiving thread, so either may still hold it after
// its entry leaves pending_. last_word is the time the wait's deadline counts from, and progress
// notifications move it forward.
struct McpClient::Pending {
    bool done = false;
    McpMessage answer;
    std::chrono::steady_clock::time_point last_word;
    std::function<void(const McpProgress&)> on_progress;
};

McpClient::McpClient(McpTransport& transport, McpHandlers handlers, std::chrono::milliseconds quiet_limit)
    : transport_(transport), handlers_(std::move(handlers)), quiet_limit_(quiet_limit) {}

McpClient::~McpClient() {
    close();
}

// The transport is closed first, then every waiting request is woken and fails with the end
// reason. An earlier reason from ended() is kept, and handlers_.ended is not called from here.
void McpClient::close() {
    transport_.close();
    std::lock_guard lock(mutex_);
    if (!end_reason_) end_reason_ = std::string(kMcpServerEndedText);
    changed_.notify_all();
}

Outcome McpClient::initialize(const CancelToken& cancel) {
    {
        std::lock_guard lock(mutex_);
        // A repeated initialize sends another initialize request but never starts the transport
        // twice.
        if (!started_) {
            started_ = true;
            transport_.start([this](std::string_view line) { receive(line); },
                             [this](std::string reason) { ended(std::move(reason)); });
        }
    }
    json capabilities = json::object();
    // listChanged is offered because roots_changed sends notifications/roots/list_changed.
    if (handlers_.roots) capabilities["roots"] = {{"listChanged", true}};
    // An empty object offers the form kind of questions, in both versions.
    if (handlers_.elicit) capabilities["elicitation"] = json::object();
    const json params = {
        {"protocolVersion", kMcpVersions[0]},
        {"capabilities", capabilities},
        {"clientInfo", {{"name", "zumli-ai"}, {"title", "ZUMLI AI"}, {"version", "1.0.0"}}},
    };
    Outcome answered = request("initialize", params, cancel);
    if (!answered.ok()) return answered;
    const ordered_json& result = answered.value();
    const auto version = result.find("protocolVersion");
    const std::string spoken =
        version != result.end() && version->is_string() ? version->get<std::string>() : "";
    // The server's answer must name one of kMcpVersions. Otherwise the client is closed, which
    // fails any request still waiting, and the caller gets kMcpInvalidText when no version string
    // was given.
    if (std::find(std::begin(kMcpVersions), std::end(kMcpVersions), spoken) == std::end(kMcpVersions)) {
        close();
        return Outcome::failure(spoken.empty() ? std::string(kMcpInvalidText) : version_refused_text(spoken));
    }
    const json whole = json(result);
    server_.protocol_version = spoken;
    server_.name = text_member(whole.value("serverInfo", json()), "name");
    server_.version = text_member(whole.value("serverInfo", json()), "version");
    server_.instructions = text_member(whole, "instructions");
    server_.capabilities = whole.value("capabilities", json::object());
    // A non-object capabilities value becomes an empty object, so later lookups can rely on its
    // type. A missing or non-object serverInfo leaves name and version empty through text_member.
    if (!server_.capabilities.is_object()) server_.capabilities = json::object();
    if (auto failed = transport_.send(mcp_notification("notifications/initialized", nullptr)))
        return Outcome::failure(*failed);
    ordered_json described;
    described["protocolVersion"] = server_.protocol_version;
    described["name"] = server_.name;
    described["version"] = server_.version;
    described["capabilities"] = ordered_json(server_.capabilities);
    return Outcome::success(std::move(described));
}

Outcome McpClient::ping(const CancelToken& cancel) {
    return request("ping", nullptr, cancel);
}

Outcome McpClient::list_tools(const CancelToken& cancel) {
    ordered_json tools = ordered_json::array();
    std::string cursor;
    // Follows nextCursor for at most kMcpListPagesMax pages. If the last page still names a
    // cursor, the list counts as too long.
    for (std::size_t page = 0; page < kMcpListPagesMax; ++page) {
        json params = json::object();
        if (!cursor.empty()) params["cursor"] = cursor;
        Outcome listed = request("tools/list", params, cancel);
        if (!listed.ok()) return listed;
        const ordered_json& result = listed.value();
        const auto found = result.find("tools");
        if (found == result.end() || !found->is_array())
            return Outcome::failure(std::string(kMcpInvalidText));
        for (const ordered_json& tool : *found) {
            // Entries without a non-empty name of at most kMcpToolNameMax bytes or an object
            // inputSchema are skipped, not refused. kMcpToolsMax counts only the tools kept.
            if (!tool.is_object()) continue;
            const auto name = tool.find("name");
            const auto schema = tool.find("inputSchema");
            if (name == tool.end() || !name->is_string() || name->get_ref<const std::string&>().empty() ||
                name->get_ref<const std::string&>().size() > kMcpToolNameMax)
                continue;
            if (schema == tool.end() || !schema->is_object()) continue;
            if (tools.size() == kMcpToolsMax) return Outcome::failure(std::string(kMcpTooManyToolsText));
            ordered_json kept;
            kept["name"] = *name;
            // Each kept tool has the same five keys: a missing title or description becomes "",
            // and a missing annotations value becomes null.
            kept["title"] =
                tool.contains("title") && tool["title"].is_string() ? tool["title"] : ordered_json("");
            kept["description"] = tool.contains("description") && tool["description"].is_string()
                                      ? tool["description"]
                                      : ordered_json("");
            kept["inputSchema"] = *schema;
            kept["annotations"] = tool.contains("annotations") && tool["annotations"].is_object()
                                      ? tool["annotations"]
                                      : ordered_json();
            tools.push_back(std::move(kept));
        }
        const auto next = result.find("nextCursor");
        if (next == result.end() || !next->is_string() || next->get_ref<const std::string&>().empty())
            return Outcome::success(std::move(tools));
        cursor = next->get<std::string>();
    }
    return Outcome::failure(std::string(kMcpTooManyToolsText));
}

Outcome McpClient::call_tool(const std::string& name, const json& arguments,
                             std::function<void(const McpProgress&)> on_progress, const CancelToken& cancel) {
    json params = {{"name", name}, {"arguments", arguments.is_object() ? arguments : json::object()}};
    {
        // While calls_running_ is above zero, answer_request forwards elicitation questions to the
        // user; otherwise it declines them.
        std::lock_guard lock(mutex_);
        ++calls_running_;
    }
    // A no-op callback still makes request attach a progress token, so progress from the server
    // extends a tool call's quiet deadline even when nobody displays it.
    if (!on_progress) on_progress = [](const McpProgress&) {};
    Outcome called = request("tools/call", std::move(params), cancel, std::move(on_progress));
    std::lock_guard lock(mutex_);
    --calls_running_;
    return called;
}

void McpClient::roots_changed() {
    // Whether the send succeeds is not checked.
    if (handlers_.roots) transport_.send(mcp_notification("notifications/roots/list_changed", nullptr));
}

Outcome McpClient::request(std::string_view method, json params, const CancelToken& cancel,
                           std::function<void(const McpProgress&)> on_progress) {
    auto slot = std::make_shared<Pending>();
    long long id = 0;
    {
        std::lock_guard lock(mutex_);
        if (!started_) return Outcome::failure(std::string(kMcpNotStartedText));
        if (end_reason_) return Outcome::failure(*end_reason_);
        // The slot enters pending_ before the request is sent, so an answer that arrives at once
        // still finds it.
        id = next_id_++;
        slot->last_word = std::chrono::steady_clock::now();
        slot->on_progress = std::move(on_progress);
        pending_[id] = slot;
    }
    // The request's own number is its progress token: one lookup serves answers and progress alike.
    if (slot->on_progress) params["_meta"]["progressToken"] = id;
    if (auto failed = transport_.send(mcp_request(id, method, params))) {
        std::lock_guard lock(mutex_);
        // The slot is removed on a send failure, so a late answer to this id would be counted as
        // unasked.
        pending_.erase(id);
        return Outcome::failure(*failed);
    }
    // The wake callback takes mutex_ before notifying. A cancel that happens between the loop's
    // check and its wait therefore still wakes it.
    const CancelCallback wake = cancel.on_cancel([this] {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    std::string given_up;
    while (!slot->done) {
        if (end_reason_) {
            pending_.erase(id);
            return Outcome::failure(*end_reason_);
        }
        // The deadline is recomputed on each pass. If quiet_limit_ were 30 s and progress arrived
        // at 25 s, the wait would run to 55 s.
        const auto deadline = slot->last_word + quiet_limit_;
        if (cancel.cancelled() || std::chrono::steady_clock::now() >= deadline) {
            given_up = cancel.cancelled() ? "L’utilisateur a arrêté la demande." : "Délai dépassé.";
            break;
        }
        changed_.wait_until(lock, deadline);
    }
    // Once the slot has left pending_, a later answer for this id goes through take_answer to
    // count_unasked.
    pending_.erase(id);
    lock.unlock();
    if (!given_up.empty()) {
        // The server may stop its work: nothing it sends for this request is read any more.
        transport_.send(
            mcp_notification("notifications/cancelled", {{"requestId", id}, {"reason", given_up}}));
        if (cancel.cancelled()) return Outcome::cancelled();
        std::lock_guard relocked(mutex_);
        // A timeout reports the decoder's refusal of the last malformed line, if one was seen,
        // since that line may have been the answer.
        return Outcome::failure(last_refusal_.empty() ? std::string(kMcpSilentText) : last_refusal_);
    }
    // A JSON-RPC error from the server becomes a failure carrying its own message, shortened by
    // server_words.
    if (slot->answer.kind == McpKind::error)
        return Outcome::failure(refused_text(slot->answer.error_message));
    return Outcome::success(ordered_json(slot->answer.result));
}

void McpClient::receive(std::string_view line) {
    McpDecoded decoded = decode_mcp_message(line);
    if (!decoded.message) {
        // A line that is not a message is ignored, but counts against a flood; a request left unanswered
        // because of it says why.
        {
            std::lock_guard lock(mutex_);
            // The refusal is kept so that a request that times out can explain itself.
            last_refusal_ = decoded.refusal;
        }
        count_unasked();
        return;
    }
    McpMessage& message = *decoded.message;
    switch (message.kind) {
        case McpKind::request:
            answer_request(message);
            return;
        case McpKind::notification:
            take_notification(message);
            return;
        case McpKind::result:
        case McpKind::error:
            take_answer(std::move(message));
            return;
    }
}

void McpClient::answer_request(const McpMessage& message) {
    // Every request from the server counts toward the flood limit; when it trips, no reply is
    // sent.
    if (count_unasked()) return;
    const json& id = message.id;
    if (message.method == "ping") {
        transport_.send(mcp_result(id, json::object()));
        return;
    }
    if (message.method == "roots/list" && handlers_.roots) {
        transport_.send(mcp_result(id, {{"roots", handlers_.roots()}}));
        return;
    }
    if (message.method == "elicitation/create" && handlers_.elicit) {
        bool user_waiting = false;
        {
            std::lock_guard lock(mutex_);
            user_waiting = calls_running_ > 0;
        }
        // A question the user did not start a call for is not theirs to answer.
        if (!user_waiting) {
            // The server gets "decline" here and the user sees nothing.
            transport_.send(mcp_result(id, {{"action", "decline"}}));
            return;
        }
        // The handler may answer later. The responder keeps the server's id, which may be any JSON
        // value, and sends the result through the transport.
        handlers_.elicit(message.params,
                         [this, id](json answer) { transport_.send(mcp_result(id, answer)); });
        return;
    }
    transport_.send(mcp_error(id, kJsonRpcMethodNotFound, "Method not found"));
}

void McpClient::take_notification(const McpMessage& message) {
    if (message.method == "notifications/progress") {
        const json& params = message.params;
        const auto token =
            params.is_object() ? integer_id(params.value("progressToken", json())) : std::nullopt;
        const auto progress = params.is_object() ? params.find("progress") : params.end();
        std::shared_ptr<Pending> slot;
        {
            std::lock_guard lock(mutex_);
            if (token) {
                const auto found = pending_.find(*token);
                // Only a pending request that asked for progress matches its token. Any matching
                // notification refreshes the deadline, even one whose progress value is not a
                // number.
                if (found != pending_.end() && found->second->on_progress) slot = found->second;
            }
            if (slot) {
                slot->last_word = std::chrono::steady_clock::now();
                changed_.notify_all();
            }
        }
        // A progress notification for no known request, or without a numeric progress value,
        // counts as unasked. A well-formed matching one does not.
        if (!slot || progress == params.end() || !progress->is_number()) {
            count_unasked();
            return;
        }
        McpProgress step;
        step.progress = progress->get<double>();
        if (const auto total = params.find("total"); total != params.end() && total->is_number())
            step.total = total->get<double>();
        step.message = server_words(text_member(params, "message"));
        // The callback runs outside mutex_, so it may use the client without deadlocking.
        slot->on_progress(step);
        return;
    }
    // Every other notification counts toward the flood limit, including tools/list_changed, which
    // still reaches its handler when not flooded.
    if (count_unasked()) return;
    if (message.method == "notifications/tools/list_changed" && handlers_.tools_changed)
        handlers_.tools_changed();
}

void McpClient::take_answer(McpMessage message) {
    const auto id = integer_id(message.id);
    {
        std::lock_guard lock(mutex_);
        const auto found = id ? pending_.find(*id) : pending_.end();
        // A second answer to the same id finds done already set and is counted as unasked.
        if (found != pending_.end() && !found->second->done) {
            found->second->answer = std::move(message);
            found->second->done = true;
            changed_.notify_all();
            return;
        }
    }
    // An answer to nothing we asked (or asked and gave up on).
    count_unasked();
}

bool McpClient::count_unasked() {
    bool flooded = false;
    {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        // The count resets when more than a second has passed since the window opened, so the
        // limit applies per fixed window of one second rather than to a sliding one.
        if (now - unasked_window_ > std::chrono::seconds(1)) {
            unasked_window_ = now;
            unasked_in_window_ = 0;
        }
        // The message after kMcpUnaskedPerSecondMax within a window trips the limit. A session
        // that has already ended never trips it again, so ended and close run once for a flood.
        flooded = ++unasked_in_window_ > kMcpUnaskedPerSecondMax && !end_reason_;
    }
    if (flooded) {
        ended(std::string(kMcpFloodText));
        transport_.close();
    }
    return flooded;
}

void McpClient::ended(std::string reason) {
    {
        std::lock_guard lock(mutex_);
        // Only the first reason is kept, and handlers_.ended is called once at most, outside the
        // lock so the handler can call back into the client.
        if (end_reason_) return;
        end_reason_ = reason;
        changed_.notify_all();
    }
    if (handlers_.ended) handlers_.ended(reason);
}

}  // namespace zumli
