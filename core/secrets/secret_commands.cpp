/*
 * Registers the page's commands over the secret store. Each command holds a copy of the config's
 * store settings. Each checks the page's name against a fixed length and character set and stores
 * it under the "page:" prefix. Those names therefore stay apart from names the core keeps.
 * as_outcome turns the store's result into the reply. An absent secret becomes null, and
 * unavailable or failed becomes a French message.
 */
#include "core/secrets/secret_commands.h"

#include <algorithm>

#include "core/secrets/secret_text.h"

namespace zumli {

namespace {

constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxLabelBytes = 200;
constexpr std::size_t kMaxSecretBytes = 16 * 1024;

constexpr std::string_view kPagePrefix = "page:";
constexpr std::string_view kLabelPrefix = "ZUMLI AI : ";

constexpr std::string_view kBadNameText =
    "Nom de secret invalide : 1 à 200 caractères parmi lettres, chiffres et « . _ : - ».";
constexpr std::string_view kSecretTooLongText = "Ce secret est trop long pour le trousseau (16 Kio au plus).";
constexpr std::string_view kLabelTooLongText = "Ce libellé est trop long (200 octets au plus).";

bool acceptable_name(const std::string& name) {
    // Length is counted in bytes. Only ASCII letters, digits and . _ : - pass, so any non-ASCII
    // byte is refused.
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == ':' || c == '-';
    });
}

Outcome as_outcome(const SecretResult& result) {
    switch (result.status) {
        case SecretResult::Status::ok:
            // An empty value is reported as null, the same as an absent secret, so the page cannot
            // tell them apart.
            return Outcome::success(result.value.empty() ? ordered_json(nullptr)
                                                         : ordered_json(result.value));
        case SecretResult::Status::absent:
            // An absent secret is a success with null, not a failure.
            return Outcome::success(nullptr);
        case SecretResult::Status::unavailable:
        case SecretResult::Status::failed:
            break;
    }
    return Outcome::failure(secret_failure_text(result));
}

}  // namespace

std::string page_secret_name(std::string_view name) {
    return std::string(kPagePrefix) + std::string(name);
}

void register_secret_commands(CommandTable& table, const CoreConfig& config) {
    // Copied so that the command lambdas do not depend on the config outliving them.
    const SecretStoreConfig store = config.secrets;
    table.add("secret_available", {CommandKind::async, {}, [store](const Args&) {
                                       ordered_json result;
                                       // The reply is {"available": true|false}.
                                       result["available"] = secret_service_available(store);
                                       return Outcome::success(std::move(result));
                                   }});
    table.add("secret_store",
              {CommandKind::async,
               {{"name", ArgKind::string}, {"label", ArgKind::string}, {"secret", ArgKind::string}},
               [store](const Args& args) {
                   const std::string& name = args.string("name");
                   const std::string& label = args.string("label");
                   const std::string& secret = args.string("secret");
                   if (!acceptable_name(name)) return Outcome::failure(std::string(kBadNameText));
                   // The limit applies to the label as given; the stored label also carries the
                   // "ZUMLI AI : " prefix.
                   if (label.size() > kMaxLabelBytes) return Outcome::failure(std::string(kLabelTooLongText));
                   if (secret.size() > kMaxSecretBytes)
                       return Outcome::failure(std::string(kSecretTooLongText));
                   SecretResult result =
                       store_secret(store, page_secret_name(name), std::string(kLabelPrefix) + label, secret);
                   // Any value is cleared, so a successful store always replies null and never
                   // echoes a secret.
                   result.value.clear();
                   return as_outcome(result);
               }});
    table.add("secret_lookup", {CommandKind::async, {{"name", ArgKind::string}}, [store](const Args& args) {
                                    const std::string& name = args.string("name");
                                    if (!acceptable_name(name))
                                        return Outcome::failure(std::string(kBadNameText));
                                    // Replies with the secret text, or null when there is none or
                                    // it is empty.
                                    return as_outcome(lookup_secret(store, page_secret_name(name)));
                                }});
    table.add("secret_remove", {CommandKind::async, {{"name", ArgKind::string}}, [store](const Args& args) {
                                    const std::string& name = args.string("name");
                                    if (!acceptable_name(name))
                                        return Outcome::failure(std::string(kBadNameText));
                                    return as_outcome(remove_secret(store, page_secret_name(name)));
                                }});
}

}  // namespace zumli
