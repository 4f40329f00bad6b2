// What the settings panel and the model picker ask of an engine: whether it answers at an address, and the
// models it holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.h"
#include "core/common/outcome.h"

namespace zumli {

// "Aucun moteur IA ne répond à l'adresse <base URL>."
inline constexpr std::string_view kNoEngineAtPrefix = "Aucun moteur IA ne répond à l'adresse ";
// At most this many models are listed; an engine holding more is not a desktop's.
inline constexpr std::size_t kModelListLimit = 500;

// At most this many models not described yet are asked for their description by one list; the rest are
// listed without (and asked by a later list).
inline constexpr std::size_t kModelDescriptionLimit = 64;

// GET <base>/api/tags within 3 seconds; the parsed body whatever the status, or nothing.
std::optional<json> probe_engine_at(const std::string& base_url);

// True when an entry of `tags.models` is named exactly `model`, or `model` followed by ":latest".
bool model_listed(const json& tags, std::string_view model);

// The installed models of a tags answer: [{"name", "size"}] (size in bytes, 0 when not given), names that
// are not strings skipped, in the engine's order, at most kModelListLimit; nothing when `tags` has no
// `models` list.
std::optional<ordered_json> installed_models(const json& tags);

// The models of the engine at `base_url`, each with "vision" (whether it takes pictures, from its
// description, kept from an earlier list while the model is the same; false when the engine gives none), or
// the French failure when it does not answer with a model list.
Outcome list_models_at(const std::string& base_url);

}  // namespace zumli
