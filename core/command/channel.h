// A one-way, ordered stream of JSON messages from a running command to the page.
// Sending is thread-safe and never fails: a page that has gone away simply stops receiving.
#pragma once

#include <memory>
#include <string>

#include "core/common/json.h"
#include "core/common/message_sink.h"

namespace zumli {

// Where a channel's messages go (the bridge's queue, the terminal of zumli-invoke, a test's recorder).
class ChannelSink {
  public:
    virtual ~ChannelSink() = default;
    // Receives each message as compact JSON text, in the order sent. Must be thread-safe and must not throw.
    virtual void deliver(std::string message) noexcept = 0;
};

class Channel {
  public:
    Channel() = default;
    explicit Channel(std::shared_ptr<ChannelSink> sink) : sink_(std::move(sink)) {}

    void send(const ordered_json& message) const noexcept;
    void send(const json& message) const noexcept;
    bool connected() const { return sink_ != nullptr; }
    // The channel as a plain callback, for domain code that knows nothing of channels.
    MessageSink as_sink() const {
        return [channel = *this](const ordered_json& message) { channel.send(message); };
    }

  private:
    std::shared_ptr<ChannelSink> sink_;
};

}  // namespace zumli
