/*
 * Runs one command in the canonical work folder through run_shell and shapes the outcome as
 * ordered JSON. The requested timeout is clamped, run_shell gets a byte cap derived from
 * kOutputKeepChars, and each stream is then decoded and reduced to its last characters.
 * Cancellation is checked before errors, and a timed-out run reports no code and an empty stdout.
 */
#include "core/workspace/run_command.h"

#include <algorithm>
#include <chrono>

#include "core/common/utf8.h"
#include "core/workspace/resolve_in_root.h"

namespace zumli {
namespace {

// Every character of the kept text comes from at most four bytes, and a decoder started anywhere agrees with
// one started at the beginning after at most three bytes; so these last bytes decode to the same last
// kOutputKeepChars characters as the whole stream would.
constexpr std::size_t kOutputKeepBytes = 4 * kOutputKeepChars + 4;

}  // namespace

std::uint64_t effective_timeout_secs(std::optional<std::uint64_t> requested) {
    // For example, an absent timeout gives 60, 0 gives 1, and 900 gives 600.
    return std::max<std::uint64_t>(1, std::min(requested.value_or(kDefaultTimeoutSecs), kMaxTimeoutSecs));
}

std::string timeout_message(std::uint64_t secs) {
    return "Délai de " + std::to_string(secs) + " s dépassé : commande interrompue.";
}

std::string output_text(std::string_view bytes, bool cut) {
    std::string text = decode_utf8_lenient(bytes);
    // When `cut` is set, the marker is added even if the decoded text is short, since earlier
    // bytes were dropped.
    if (!cut && utf8_length(text) <= kOutputKeepChars) return text;
    return std::string(kOutputCutMarker) + text.substr(utf8_offset_of_last(text, kOutputKeepChars));
}

Outcome run_command(const std::string& root, const std::string& command,
                    std::optional<std::uint64_t> timeout_secs, const CommandConfinement& confinement,
                    const CancelToken& cancel) {
    // "." resolves to the root itself. The call only checks the folder and yields its canonical
    // path.
    const Resolution resolved = resolve_in_root(root, ".");
    if (!resolved.ok()) return Outcome::failure(resolved.error);
    const std::uint64_t secs = effective_timeout_secs(timeout_secs);
    // kOutputKeepBytes is 80,004 here (4 × 20,000 + 4), so each stream keeps enough bytes for the
    // last 20,000 characters.
    const ShellRun run =
        run_shell(resolved.root, command, std::chrono::seconds(secs), kOutputKeepBytes, confinement, cancel);
    // A cancelled run is reported as cancelled even if the shell also returned an error.
    if (run.cancelled) return Outcome::cancelled();
    if (!run.error.empty()) return Outcome::failure(run.error);

    ordered_json result;
    if (run.timed_out) {
        // A timed-out run has no exit code, so "code" is null and stderr carries the timeout text.
        result["code"] = nullptr;
        result["stdout"] = "";
        result["stderr"] = timeout_message(secs);
        result["timed_out"] = true;
    } else {
        result["code"] = run.code;
        result["stdout"] = output_text(run.out.bytes, run.out.cut);
        result["stderr"] = output_text(run.err.bytes, run.err.cut);
        result["timed_out"] = false;
    }
    // The sandbox, network and memory fields describe the layers actually applied to this run.
    result["sandbox"] = run.layers.name();
    result["network"] = network_name(run.layers.network);
    result["memory"] = memory_name(run.layers.memory);
    return Outcome::success(std::move(result));
}

Outcome command_sandbox(const CommandConfinement& confinement) {
    // Reports the layers the confinement would apply, without running anything.
    const SandboxLayers layers = sandbox_layers(confinement);
    ordered_json status;
    status["sandbox"] = layers.name();
    status["abi"] = layers.landlock_abi;
    status["network"] = network_name(layers.network);
    status["memory"] = memory_name(layers.memory);
    return Outcome::success(std::move(status));
}

}  // namespace zumli
