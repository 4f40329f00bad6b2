/*
 * Installs the engine in steps that run in a fixed order. The archive is streamed into a
 * PrivateDownload that hashes it while writing, with progress sent along the way. The hash is
 * compared with the release's checksum listing. The archive is then unpacked into a private
 * staging folder beside the install folder, and that folder must contain both engine programs.
 * Only then are the running engine's processes stopped and the staging tree swapped in, and the
 * previous tree is removed after a successful swap. Every failure before the swap leaves the
 * previous installation untouched. install_engine only builds the plan from the settings.
 */
#include "core/provision/engine_install.h"

#include <sys/stat.h>

#include "core/common/http_client.h"
#include "core/common/http_status.h"
#include "core/common/system_error.h"
#include "core/platform/posix/private_files.h"
#include "core/platform/posix/process_stop.h"
#include "core/provision/archive_extract.h"
#include "core/provision/checksum_listing.h"
#include "core/provision/engine_status.h"
#include "core/provision/private_download.h"

namespace zumli {
namespace {

// Progress is sent after each further 4 MB or so, and once more when the announced total is
// reached.
constexpr std::uint64_t kReportStep = 4'000'000;

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);  // never follows links
}

// stat follows links, so a dangling link to either program counts as missing.
bool installation_whole(const std::filesystem::path& dir) {
    struct stat info {};
    return stat((dir / kEngineExecutable).c_str(), &info) == 0 &&
           stat((dir / kInferenceServer).c_str(), &info) == 0;
}

}  // namespace

// The archive name is chosen when the code is built, from the target processor.
std::string_view release_archive_name() {
#if defined(__x86_64__)
    return "ollama-linux-amd64.tar.zst";
#elif defined(__aarch64__)
    return "ollama-linux-arm64.tar.zst";
#else
    return {};
#endif
}

ordered_json download_progress(std::uint64_t completed, std::uint64_t total) {
    ordered_json message;
    message["completed"] = completed;
    message["total"] = total;
    return message;
}

Outcome install_engine_with(const InstallPlan& plan, const MessageSink& progress, const CancelToken& cancel) {
    // Without a data folder there is nowhere to put the engine.
    if (!plan.install_dir || plan.archive_name.empty())
        return Outcome::failure(std::string(kInstallFailedText));
    const std::filesystem::path& install_dir = *plan.install_dir;

    // Download, hashing as the bytes are written.
    PrivateDownload download;
    bool accepted = false;
    bool file_failed = false;
    std::uint64_t total = 0;
    std::uint64_t downloaded = 0;
    std::uint64_t last_reported = 0;
    HttpRequest request;
    request.url = plan.archive_url;
    request.follow_redirects = true;
    request.head_timeout = plan.stall_limit;
    request.stall_timeout = plan.stall_limit;
    request.idle_tick = plan.idle_tick;
    request.cancel = cancel;
    // Records whether the server accepted the download. An unknown or zero length leaves `total`
    // at 0. Returning false ends the stream.
    const auto on_head = [&](long status, std::optional<long long> length) {
        accepted = is_success(status);
        if (!accepted) return false;  // no file is created for a refused download
        total = length && *length > 0 ? static_cast<std::uint64_t>(*length) : 0;
        if (!download.open(plan.download_folder)) {
            file_failed = true;
            return false;
        }
        return true;
    };
    const auto on_chunk = [&](std::string_view chunk) {
        if (!download.append(chunk)) {
            file_failed = true;
            return false;
        }
        downloaded += chunk.size();
        // For a 10 MB total, reports come after just over 4 MB, after just over 8 MB, and at 10
        // MB. With an unknown total of 0, the equality never holds after a chunk, so only the step
        // reports are sent.
        if (downloaded - last_reported > kReportStep || downloaded == total) {
            last_reported = downloaded;
            progress(download_progress(downloaded, total));
        }
        return true;
    };
    const HttpResult result = http_stream(request, on_head, on_chunk);
    // Cancellation is checked first. A file error comes before the stall and HTTP checks, because
    // a failed write also ends the stream.
    if (result.failure == HttpFailure::cancelled) return Outcome::cancelled();
    if (file_failed) return Outcome::failure(system_error_text(download.error()));
    if (result.stalled) return Outcome::failure(std::string(kDownloadInterruptedText));
    switch (result.failure) {
        case HttpFailure::client_unavailable:
            return Outcome::failure(result.error_text);
        case HttpFailure::before_head:
            return Outcome::failure(std::string(kConnectionFailedText));
        case HttpFailure::during_body:
            return Outcome::failure(std::string(kDownloadInterruptedText));
        case HttpFailure::aborted:
        case HttpFailure::cancelled:
        case HttpFailure::none:
            break;
    }
    // A refused download is reported with its HTTP status in words.
    if (!accepted) {
        return Outcome::failure(std::string(kDownloadRefusedPrefix) + http_status_text(result.status) + ").");
    }
    // An empty body never announced itself through a chunk: the file is made now.
    if (!download.is_open() && !download.open(plan.download_folder))
        return Outcome::failure(system_error_text(download.error()));
    if (!download.finish()) return Outcome::failure(system_error_text(download.error()));

    // The archive must match the checksum its release publishes.
    const std::string digest = download.hash().hex_digest();
    const auto fetched = fetch_checksum_listing(plan.checksum_url, plan.stall_limit, cancel, plan.idle_tick);
    // cancel.cancelled() also catches a cancellation that arrives between the download and the
    // fetch.
    if (fetched.cancelled || cancel.cancelled()) return Outcome::cancelled();
    if (fetched.stalled) return Outcome::failure(std::string(kDownloadInterruptedText));
    const std::string expected = listed_checksum(fetched.listing, plan.archive_name);
    // A file missing from the listing, or no listing at all, leaves `expected` empty and counts as
    // not genuine.
    if (expected.empty() || digest.empty() || expected != digest) {
        return Outcome::failure(std::string(kNotGenuineText));
    }

    progress(ordered_json{{"status", "installing"}});

    // Unpack beside the install folder, check, then swap in: the previous installation stays whole until
    // then.
    const auto parent = install_dir.parent_path();
    std::error_code error;
    // The install folder's parent is created, since the staging folder is made inside it.
    std::filesystem::create_directories(parent, error);
    if (error) return Outcome::failure(system_error_text(error.value()));
    const PrivateFolder staging = create_private_folder(parent, ".ollama-staging-");
    if (staging.path.empty()) return Outcome::failure(system_error_text(staging.error));
    const auto extracted = extract_archive(download.path(), staging.path);
    // The downloaded archive is dropped whether extraction succeeded or not.
    download.discard();
    if (extracted) {
        remove_quietly(staging.path);
        return Outcome::failure(std::string(kInstallFailedText));
    }
    if (!installation_whole(staging.path)) {
        remove_quietly(staging.path);
        return Outcome::failure(std::string(kInstalledBadlyText));
    }
    chmod(staging.path.c_str(), 0755);  // the private staging mode is not the install folder's
    // Only a tree that was extracted and checked replaces the running engine; a refused one leaves it
    // running.
    kill_processes_started_from(install_dir);
    // On a failed swap, only the staging tree is removed, and the existing install folder is left
    // as it was.
    const SwapResult swap = swap_into_place(staging.path, install_dir);
    if (swap.error != 0) {
        remove_quietly(staging.path);
        return Outcome::failure(system_error_text(swap.error));
    }
    // The previous tree is deleted only after the new one is in place.
    if (!swap.previous.empty()) remove_quietly(swap.previous);

    // A final check of the installed folder itself, after the swap.
    if (engine_state_of(install_dir) != EngineState::ok)
        return Outcome::failure(std::string(kInstalledBadlyText));
    return Outcome::success();
}

// An unsupported processor gives an empty archive name, and a missing data folder gives no
// install_dir. Both make install_engine_with fail at once.
Outcome install_engine(const CoreConfig& config, const MessageSink& progress, const CancelToken& cancel) {
    InstallPlan plan;
    const std::string& base = config.download_base;
    plan.archive_name = std::string(release_archive_name());
    plan.archive_url = base + "/" + plan.archive_name;
    plan.checksum_url = base + "/" + std::string(kChecksumFileName);
    plan.install_dir = engine_dir(config);
    plan.download_folder = config.temporary_folder;
    plan.stall_limit = config.download_limits.stall;
    plan.idle_tick = config.download_limits.tick;
    return install_engine_with(plan, progress, cancel);
}

}  // namespace zumli
