/*
 * Checks the page's message list element by element and copies each one into a ChatMessage,
 * returning a French reason for the first bad element instead of throwing. decode_chat_messages
 * walks the array and hands each element, with its position, to decode_one, which fills one
 * message.
 */
#include "core/engine/chat_message.h"

#include "core/common/json_text.h"

namespace zumli {
namespace {

// Role and content are both checked before either is copied. An `images` member that is missing or
// null leaves `out.images` empty, and a single non-string image rejects the whole element.
std::optional<std::string> decode_one(const json& item, std::size_t index, ChatMessage& out) {
    const std::string where = "élément " + std::to_string(index) + " : ";
    if (!item.is_object()) return where + expected_text("objet", item);
    const auto role = item.find("role");
    if (role == item.end()) return where + "champ « role » manquant";
    if (!role->is_string()) return where + "champ « role » : " + expected_text("chaîne", *role);
    const auto content = item.find("content");
    if (content == item.end()) return where + "champ « content » manquant";
    if (!content->is_string()) return where + "champ « content » : " + expected_text("chaîne", *content);
    out.role = role->get<std::string>();
    out.content = content->get<std::string>();
    const auto images = item.find("images");
    if (images != item.end() && !images->is_null()) {
        if (!images->is_array()) return where + "champ « images » : " + expected_text("tableau", *images);
        std::vector<std::string> list;
        list.reserve(images->size());
        for (const auto& image : *images) {
            if (!image.is_string()) return where + "champ « images » : " + expected_text("chaîne", image);
            list.push_back(image.get<std::string>());
        }
        out.images = std::move(list);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> decode_chat_messages(const json& value, std::vector<ChatMessage>& out) {
    if (!value.is_array()) return expected_text("tableau de messages", value);
    // On failure `out` still holds the messages decoded before the bad element.
    out.clear();
    out.reserve(value.size());
    // The position counts from zero, so a bad first element is reported as « élément 0 : … ».
    std::size_t index = 0;
    for (const auto& item : value) {
        ChatMessage message;
        if (auto reason = decode_one(item, index++, message)) return reason;
        out.push_back(std::move(message));
    }
    return std::nullopt;
}

}  // namespace zumli
