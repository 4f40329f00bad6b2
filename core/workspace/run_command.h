// Runs one shell command line non-interactively in the work folder, under a time limit, and reports its exit
// code and both output streams as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/cancel_token.h"
#include "core/common/outcome.h"
#include "core/workspace/command_process.h"

namespace zumli {

inline constexpr std::uint64_t kDefaultTimeoutSecs = 60;
inline constexpr std::uint64_t kMaxTimeoutSecs = 600;
inline constexpr std::size_t kOutputKeepChars = 20'000;
inline constexpr std::string_view kOutputCutMarker = "…[début tronqué]\n";

// The limit actually applied: the default when absent, then at most kMaxTimeoutSecs and at least 1.
std::uint64_t effective_timeout_secs(std::optional<std::uint64_t> requested);

// "Délai de N s dépassé : commande interrompue."
std::string timeout_message(std::uint64_t secs);

// Decodes one output stream leniently and keeps its last kOutputKeepChars characters behind the marker.
// `cut` tells that bytes before `bytes` were dropped already.
std::string output_text(std::string_view bytes, bool cut);

// Result object {code, stdout, stderr, timed_out, sandbox, network}: `sandbox` names the layers that
// confined the command ("namespaces+landlock", "namespaces", "landlock" or "none"), `network` what it could
// reach ("web", "off" or "open"). The cancelled outcome once `cancel` has ended the run.
Outcome run_command(const std::string& root, const std::string& command,
                    std::optional<std::uint64_t> timeout_secs, const CommandConfinement& confinement,
                    const CancelToken& cancel = CancelToken());

// What protects the commands run under `confinement` here: {sandbox, abi: N (0 for none), network}, named
// as in the result above. The page asks before it decides which commands need the user's approval.
Outcome command_sandbox(const CommandConfinement& confinement);

}  // namespace zumli
