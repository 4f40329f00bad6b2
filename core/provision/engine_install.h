// `install_engine`: downloads the engine's release archive for this machine, checks it against the release's
// published SHA-256 sums, stops the engine programs of the previous installation and puts the new one in
// place so that a failure at any step leaves the previous installation as it was.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/cancel_token.h"
#include "core/common/core_config.h"
#include "core/common/json.h"
#include "core/common/message_sink.h"
#include "core/common/outcome.h"
#include "core/common/stall_limits.h"

namespace zumli {

inline constexpr std::string_view kConnectionFailedText =
    "Connexion impossible. Vérifiez votre accès à Internet puis réessayez.";
inline constexpr std::string_view kDownloadRefusedPrefix = "Téléchargement du moteur IA impossible (";
inline constexpr std::string_view kDownloadInterruptedText = "Téléchargement interrompu. Réessayez.";
inline constexpr std::chrono::milliseconds kDownloadStallLimit = kDownloadStallLimits.stall;
inline constexpr std::string_view kNotGenuineText =
    "L'installeur téléchargé n'est pas signé correctement. Réessayez plus tard.";
inline constexpr std::string_view kInstallFailedText = "L'installation du moteur IA a échoué. Réessayez.";
inline constexpr std::string_view kInstalledBadlyText =
    "Le moteur IA n'a pas été installé correctement. Réessayez.";

// The archive is fetched from `<download base>/<archive name>` and the checksums from
// `<download base>/sha256sum.txt` (the base comes from the settings), redirects followed, and the same checks
// apply whatever the base.
inline constexpr std::string_view kChecksumFileName = "sha256sum.txt";

// "ollama-linux-amd64.tar.zst" or "ollama-linux-arm64.tar.zst"; empty on a processor with no release.
std::string_view release_archive_name();

// The progress message sent during the download.
ordered_json download_progress(std::uint64_t completed, std::uint64_t total);

struct InstallPlan {
    std::string archive_url;
    std::string checksum_url;
    std::string archive_name;
    std::optional<std::filesystem::path> install_dir;
    std::filesystem::path download_folder;  // where the archive is written while it is checked
    // The download fails with kDownloadInterruptedText when no byte arrives for this long.
    std::chrono::milliseconds stall_limit = kDownloadStallLimit;
    std::chrono::milliseconds idle_tick = kIdleTick;
};

// Sends the download's progress, then {"status": "installing"}, to `progress`. Cancelling `cancel` during the
// download closes it and drops the partial file; once unpacking has begun the installation runs to its end,
// so the previous installation is never left half replaced.
Outcome install_engine_with(const InstallPlan& plan, const MessageSink& progress,
                            const CancelToken& cancel = CancelToken());
Outcome install_engine(const CoreConfig& config, const MessageSink& progress,
                       const CancelToken& cancel = CancelToken());

}  // namespace zumli
