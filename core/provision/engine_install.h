// `install_engine`: downloads the engine's release archive for this machine, checks it against the release's
// published SHA-256 sums, stops the engine programs of the previous installation and puts the new one in
// place so that a failure at any step leaves the previous installation as it was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.h"
#include "core/common/outcome.h"
#include "core/shell/channel.h"

namespace zumli {

inline constexpr std::string_view kConnectionFailedText =
    "Connexion impossible. Vérifiez votre accès à Internet puis réessayez.";
inline constexpr std::string_view kDownloadRefusedPrefix = "Téléchargement du moteur IA impossible (";
inline constexpr std::string_view kDownloadInterruptedText = "Téléchargement interrompu. Réessayez.";
inline constexpr std::string_view kNotGenuineText =
    "L'installeur téléchargé n'est pas signé correctement. Réessayez plus tard.";
inline constexpr std::string_view kInstallFailedText = "L'installation du moteur IA a échoué. Réessayez.";
inline constexpr std::string_view kInstalledBadlyText =
    "Le moteur IA n'a pas été installé correctement. Réessayez.";

// Where the releases are downloaded from: the vendor's address that always serves the latest release. The
// environment variable ZUMLI_DOWNLOAD_BASE, when set and not empty, replaces it (trailing slashes ignored);
// tests point it at a local server. Either way the archive is fetched from `<base>/<archive name>` and the
// checksums from `<base>/sha256sum.txt`, redirects followed, and the same checks apply.
inline constexpr std::string_view kDefaultDownloadBase =
    "https://github.com/ollama/ollama/releases/latest/download";
inline constexpr std::string_view kDownloadBaseVariable = "ZUMLI_DOWNLOAD_BASE";
inline constexpr std::string_view kChecksumFileName = "sha256sum.txt";

// "ollama-linux-amd64.tar.zst" or "ollama-linux-arm64.tar.zst"; empty on a processor with no release.
std::string_view release_archive_name();

std::string download_base();

// The expected digest (lower case) of `file_name` in a sha256sum listing: lines "<64 hex> <name>", the name
// possibly marked binary ("*name") or given with a folder ("./name"). Nothing when it is not listed.
std::optional<std::string> listed_checksum(std::string_view listing, std::string_view file_name);

// The progress message sent during the download.
ordered_json download_progress(std::uint64_t completed, std::uint64_t total);

struct InstallPlan {
    std::string archive_url;
    std::string checksum_url;
    std::string archive_name;
    std::optional<std::filesystem::path> install_dir;
};

Outcome install_engine_with(const InstallPlan& plan, const Channel& progress);
Outcome install_engine(const Channel& progress);

}  // namespace zumli
