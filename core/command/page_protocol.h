// The page's wire protocol, without the window: what the page posts and what it is handed back.
//   A call: a JSON text `{"cmd": <name>, "args": <object or null>, "call": <positive number>}`; the number is
//   the page's own, and its completion comes back under it.
//   A cancel: `{"cancel": <the call's number>}`; it cancels that call while it runs.
//   A channel value inside the arguments: exactly `{"__zumliChannel": <positive whole number>}`.
//   Everything goes back in scripts: `window.__zumliDeliver([[channelId, seq, message], ...]);`, each
//   channel's messages numbered from 0 in the order sent, and, when calls completed,
//   `window.__zumliDeliver([...], [[call, true, "<result JSON text>"], [call, false, "<French error>"],
//   ...]);`, channel messages first. A result travels as its JSON text in a string, parsed by the page: no
//   value is built for it in the window's process. A message that is not a call is refused at once, through
//   the post's own promise.
// The GTK bridge (core/window/gtk/bridge.cpp) carries these texts; this file only shapes and reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/common/json.h"
#include "core/common/outcome.h"

namespace zumli {

inline constexpr const char* kMalformedCallText =
    "Appel invalide : le cœur de ZUMLI AI attend un texte JSON de la forme {\"cmd\": …, \"args\": …, "
    "\"call\": …}.";

// A command to run: its name, its arguments (an empty object when none or null) and the page's number for
// it, under which it completes and may be cancelled.
struct PageInvoke {
    std::string name;
    json args;
    std::uint64_t call = 0;
};

// A request to cancel the call of that number; no number when the value is not a positive whole number.
struct PageCancel {
    std::optional<std::uint64_t> call;
};

// A call the page cannot have meant: the French sentence to reject it with.
struct PageRefusal {
    std::string text;
};

using PageMessage = std::variant<PageInvoke, PageCancel, PageRefusal>;

// Reads one message the page posted. `text` is nothing when the page posted something other than a string.
PageMessage read_page_message(const std::optional<std::string_view>& text);

// The page's number for a call: a positive whole number, or nothing.
std::optional<std::uint64_t> page_call_number(const json& value);

// The channel a value names: the id of `{"__zumliChannel": <positive whole number>}`, or nothing.
std::optional<std::uint64_t> page_channel_id(const json& value);

// One entry of a delivery batch: `[channelId,seq,message]`, `message` being compact JSON text already.
std::string channel_entry(std::uint64_t channel, std::uint64_t seq, std::string_view message);

// One completion: `[call,true,"<result JSON text>"]` or `[call,false,"<error>"]`.
std::string settlement_entry(std::uint64_t call, const Outcome& outcome);

// The script that hands channel entries, then completions, to the page; empty when both are empty.
std::string delivery_script(const std::vector<std::string>& entries,
                            const std::vector<std::string>& settlements = {});

// A successful outcome's value as JSON text for the page (invalid UTF-8 replaced, never throws on it).
std::string result_text(const Outcome& outcome);

}  // namespace zumli
