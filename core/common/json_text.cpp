/*
 * Turns a JSON value's type into a French noun phrase, and wraps it in the "attendu : …, reçu : …"
 * sentence given when a value from outside has the wrong shape.
 */
#include "core/common/json_text.h"

namespace zumli {

std::string json_type_name(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "un booléen";
        case json::value_t::string:
            return "une chaîne";
        case json::value_t::array:
            return "un tableau";
        case json::value_t::object:
            return "un objet";
        case json::value_t::number_float:
            return "un nombre à virgule";
        // Signed and unsigned integers read the same to the user, so both share one phrase, while
        // a float gets its own.
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "un nombre entier";
        default:
            return "une valeur inconnue";
    }
}

std::string expected_text(const std::string& what, const json& value) {
    return "attendu : " + what + ", reçu : " + json_type_name(value);
}

}  // namespace zumli
