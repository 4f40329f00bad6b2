#include "core/engine/engine_errors.h"

#include "core/common/json.h"

namespace zumli {
namespace {

constexpr std::string_view kDamagedMarkers[] = {"llama-server binary not found",
                                                "error starting llama-server"};
constexpr std::string_view kNotFoundMarker = "not found";

bool contains(std::string_view text, std::string_view marker) {
    return text.find(marker) != std::string_view::npos;
}

}  // namespace

std::string engine_error_detail(std::string_view body) {
    const json parsed = json::parse(body.begin(), body.end(), nullptr, false);
    if (parsed.is_object()) {
        const auto error = parsed.find("error");
        if (error != parsed.end() && error->is_string()) return error->get<std::string>();
    }
    return std::string(body);
}

std::string engine_error_message(std::uint16_t status, std::string_view detail) {
    for (const auto marker : kDamagedMarkers) {
        if (contains(detail, marker)) return std::string(kEngineDamagedText);
    }
    if (status == 404 && contains(detail, kNotFoundMarker)) return std::string(kModelNotInstalledText);
    return "Moteur IA (" + http_status_text(status) + ") : " + std::string(detail);
}

}  // namespace zumli
