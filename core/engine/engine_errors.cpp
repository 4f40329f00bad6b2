/*
 * Builds the single French message a user sees for a failed engine answer or transfer.
 * `engine_error_detail` pulls the engine's own `error` string out of a body.
 * `engine_error_message` checks the text for known markers before falling back to a status line
 * with the words or a cut raw body. `engine_transport_error` covers transfers that never produced
 * a usable answer.
 */
#include "core/engine/engine_errors.h"

#include "core/common/bounded_json.h"
#include "core/common/utf8.h"

namespace zumli {
namespace {

// Matched as substrings in either the engine's words or a raw body, whatever the status.
constexpr std::string_view kDamagedMarkers[] = {"llama-server binary not found",
                                                "error starting llama-server"};
constexpr std::string_view kNotFoundMarker = "not found";

bool contains(std::string_view text, std::string_view marker) {
    return text.find(marker) != std::string_view::npos;
}

// Only space, tab, CR and LF are trimmed.
std::string_view trim_ascii_space(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

EngineErrorDetail engine_error_detail(std::string_view body) {
    // Parsed within kEngineJsonLimits. A body that is not an object holding a string `error` comes
    // back as raw text.
    const auto parsed = parse_json_bounded(body, kEngineJsonLimits);
    if (parsed.ok() && parsed.value.is_object()) {
        const auto error = parsed.value.find("error");
        if (error != parsed.value.end() && error->is_string()) return {error->get<std::string>(), true};
    }
    return {std::string(body), false};
}

std::string engine_error_message(std::uint16_t status, const EngineErrorDetail& detail) {
    // The damaged markers win over every status, 404 included.
    for (const auto marker : kDamagedMarkers) {
        if (contains(detail.text, marker)) return std::string(kEngineDamagedText);
    }
    // A 404 whose text holds "not found" is read as a missing model, for example `model "x" not
    // found`.
    if (status == 404 && contains(detail.text, kNotFoundMarker)) return std::string(kModelNotInstalledText);
    std::string message = "Moteur IA (" + http_status_text(status) + ")";
    // The engine's own words follow " : " whole, with no cut and no separator.
    if (detail.engine_words) return message + " : " + detail.text;
    // A raw body is trimmed first; if nothing is left, the message is the status line alone.
    const std::string_view raw = trim_ascii_space(detail.text);
    if (!raw.empty()) {
        message += kErrorDetailsSeparator;
        // `keep` is the byte length of a prefix of at most 4000 characters, ending on a character
        // boundary. The ellipsis is added only when the body was cut.
        const std::size_t keep = utf8_prefix_bytes(raw, kErrorDetailsMaxChars);
        message.append(raw.substr(0, keep));
        if (keep < raw.size()) message += "…";
    }
    return message;
}

std::string engine_transport_error(const HttpResult& result) {
    // A stall is checked before the failure kind, so it gives its own text at any stage.
    if (result.stalled) return std::string(kEngineStalledText);
    switch (result.failure) {
        case HttpFailure::client_unavailable:
            return result.error_text;  // already French
        case HttpFailure::before_head:
            return std::string(kEngineUnreachableText);
        // Any other failure kind gives the interrupted text.
        default:
            return std::string(kEngineInterruptedText);
    }
}

}  // namespace zumli
