// One chat message as `chat` forwards it to the engine, decoded from the page's list: other keys of the
// page's messages are dropped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/common/json.h"

namespace zumli {

struct ChatMessage {
    std::string role;
    std::string content;
    std::optional<std::vector<std::string>> images;  // absent when missing or null
};

// Decodes an array of {role, content, images?} objects. On failure returns the reason in French (naming the
// element and the field), and `out` is left unspecified.
std::optional<std::string> decode_chat_messages(const json& value, std::vector<ChatMessage>& out);

}  // namespace zumli
