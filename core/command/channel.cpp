#include "core/command/channel.h"

namespace zumli {

namespace {
template <typename Json>
void send_json(const std::shared_ptr<ChannelSink>& sink, const Json& message) noexcept {
    if (!sink) return;
    try {
        sink->deliver(message.dump(-1, ' ', false, Json::error_handler_t::replace));
    } catch (...) {
        // Nothing a command could do about a page that cannot receive: the message is dropped.
    }
}
}  // namespace

void Channel::send(const ordered_json& message) const noexcept {
    send_json(sink_, message);
}
void Channel::send(const json& message) const noexcept {
    send_json(sink_, message);
}

}  // namespace zumli
