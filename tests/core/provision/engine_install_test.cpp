/*
 * Drives engine installation end to end against a local DownloadServer that serves a zstd tar
 * archive and its checksum listing. install_engine (through test::invoke) or install_engine_with
 * downloads, verifies and unpacks the archive into data/zumli-ai/ollama. The tests then inspect
 * the files, progress messages, requested paths and leftovers. The EngineInstall fixture points
 * config at the server, a private temporary folder and a PATH holding no programs. Failure cases
 * show that a previous installation and its running engine survive every refused install.
 * Standalone tests cover path confinement, link checks and the checksum listing parser.
 */
#include "core/provision/engine_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <random>
#include <thread>

#include "core/common/sha256.h"
#include "core/config/core_config_env.h"
#include "core/engine/engine_models.h"
#include "core/platform/posix/process_stop.h"
#include "core/provision/archive_extract.h"
#include "core/provision/checksum_listing.h"
#include "core/provision/engine_status.h"
#include "tests/support/command_calls.h"
#include "tests/support/download_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

// posix_spawn below passes this process's environment, including variables set by ScopedEnv, to
// the spawned copy.
extern char** environ;

namespace zumli {
namespace {

using test::ScopedEnv;

// One archive member: for symlinks and hardlinks, content holds the link target; mode defaults to
// 0755 unless given.
struct Entry {
    enum Kind { file, folder, symlink, hardlink };
    std::string path;
    std::string content;  // file content, or the link target
    Kind kind = file;
    int mode = 0755;
};

// A .tar.zst built with libarchive's writer, like the vendor's release archives.
std::string make_tar_zst(const std::vector<Entry>& entries, const std::filesystem::path& scratch) {
    // libarchive writes to the scratch file, whose bytes are then read back and the file deleted.
    // pax_restricted writes plain ustar headers unless an entry needs extensions.
    archive* writer = archive_write_new();
    archive_write_add_filter_zstd(writer);
    archive_write_set_format_pax_restricted(writer);
    EXPECT_EQ(archive_write_open_filename(writer, scratch.c_str()), ARCHIVE_OK)
        << archive_error_string(writer);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
        switch (e.kind) {
            case Entry::file:
                archive_entry_set_filetype(entry, AE_IFREG);
                // The size goes into the header before the data, so the writer knows how many
                // bytes follow it.
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
                break;
            case Entry::folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case Entry::symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.content.c_str());
                break;
            case Entry::hardlink:
                // A hard link is typed regular but has a link name and no data; archive_write_data
                // is called only for plain files.
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.content.c_str());
                break;
        }
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
        if (e.kind == Entry::file) archive_write_data(writer, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    std::string bytes = test::read_file(scratch);
    std::filesystem::remove(scratch);
    return bytes;
}

std::string sha256_of(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.hex_digest();
}

std::string listing_for(const std::string& archive_bytes) {
    // A line for another archive comes first, so the parser must match by name; the real line
    // carries the ./ prefix that listed_checksum accepts.
    return "0000000000000000000000000000000000000000000000000000000000000000  ./ollama-darwin.tgz\n" +
           sha256_of(archive_bytes) + "  ./" + std::string(release_archive_name()) + "\n";
}

// The marker goes into llama-server so a reinstall can be told from the earlier one. The symlink's
// target is relative to its own folder, while the hardlink's target is relative to the archive
// root.
std::vector<Entry> engine_entries(const std::string& marker) {
    return {
        {"./", "", Entry::folder},
        {"./bin/", "", Entry::folder},
        {"./bin/ollama", test::read_file(ZUMLI_FAKE_ENGINE_EXECUTABLE)},
        {"./lib/ollama/llama-server", "#!/bin/sh\n# " + marker + "\n"},
        {"./lib/ollama/libggml-base.so.0.0.1", "library", Entry::file, 0644},
        {"./lib/ollama/libggml-base.so.0", "libggml-base.so.0.0.1", Entry::symlink},
        {"./lib/ollama/libggml-base.so", "lib/ollama/libggml-base.so.0.0.1", Entry::hardlink},
    };
}

test::DownloadRoute body_route(std::string body) {
    test::DownloadRoute route;
    route.body = std::move(body);
    return route;
}

test::DownloadRoute status_route(int status, std::string reason) {
    test::DownloadRoute route;
    route.status = status;
    route.reason = std::move(reason);
    // The body is set so that a failing status still sends bytes, which must not be taken as the
    // archive or listing.
    route.body = "nope";
    return route;
}

test::DownloadRoute dropped_route(std::string body) {
    test::DownloadRoute route;
    // The connection is dropped after half the body, for example after 50 bytes of a 100-byte
    // body.
    route.drop_after = body.size() / 2;
    route.body = std::move(body);
    return route;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overload doesn't throw, so a folder that doesn't exist lists as empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string free_host_port() {
    // The server is destroyed on return, so its port is free afterwards and nothing listens there
    // until something else binds it.
    test::DownloadServer server;
    return server.base_url().substr(std::string("http://").size());
}

bool running(pid_t pid) {
    // The state letter sits two characters after the last ')', because the command name in
    // parentheses may itself contain ')'. For "1234 (ollama) S ..." close is 12 and stat[14] is
    // 'S'. A zombie ('Z') counts as not running.
    const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class EngineInstall : public ::testing::Test {
  protected:
    // Members are initialized in declaration order: config's lambda needs data, tmp and server, so
    // they must stay above it.
    test::TempDir temp;
    std::filesystem::path data = temp / "data";
    std::filesystem::path tmp = temp / "tmp";
    std::filesystem::path install = data / "zumli-ai" / "ollama";
    test::DownloadServer server;
    std::string archive_path = "/" + std::string(release_archive_name());
    // PATH points at a folder that is never created, so nothing can be found through PATH during
    // the tests.
    ScopedEnv path_env{"PATH", (temp / "empty-path").string()};
    CoreConfig config = [this] {
        // The engine gets a port nothing listens on, and data/zumli-ai as its data folder.
        CoreConfig settings = test::config_for(free_host_port(), data / "zumli-ai");
        settings.download_base = download_base_for((server.base_url() + "/").c_str());
        // Downloads land in tmp, which expect_no_leftovers checks is empty after every call.
        settings.temporary_folder = tmp;
        return settings;
    }();

    // tmp must exist before any install, since it is both the download folder and the folder that
    // is listed for leftovers.
    void SetUp() override { std::filesystem::create_directories(tmp); }

    std::string publish(const std::vector<Entry>& entries) {
        const std::string bytes = make_tar_zst(entries, temp / "scratch.tar.zst");
        // The archive is served at the release name and the listing carries its real digest, so
        // this route installs successfully.
        server.serve(archive_path, body_route(bytes));
        server.serve("/sha256sum.txt", body_route(listing_for(bytes)));
        return bytes;
    }

    test::Invocation install_engine() {
        // Messages sent on the onProgress channel are collected into the Invocation's messages.
        return test::invoke(config, "install_engine", {{"onProgress", test::kChannelValue}});
    }

    // Nothing of a call may stay behind: no downloaded file, no staging folder.
    void expect_no_leftovers(const std::string& context) {
        EXPECT_TRUE(names_in(tmp).empty()) << context;
        const auto beside = names_in(data / "zumli-ai");
        // Only the installed ollama folder may sit beside the data; any other name is a staging
        // leftover. The list is empty when nothing was ever installed.
        EXPECT_TRUE(beside.empty() || beside == std::vector<std::string>{"ollama"}) << context;
    }
};

TEST_F(EngineInstall, InstallsStartsAndReinstallsOverARunningEngine) {
    // The latest-release address redirects to the release's own file, as the vendor's does.
    const std::string bytes = publish(engine_entries("first"));
    // The archive is also served under /v1, and the release path answers 302 with a Location
    // pointing there.
    server.serve("/v1" + archive_path, body_route(bytes));
    test::DownloadRoute redirect = status_route(302, "Found");
    redirect.headers = {{"Location", "/v1" + archive_path}};
    server.serve(archive_path, redirect);
    auto result = install_engine();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value, "null");
    ASSERT_FALSE(result.messages.empty());
    // The installing notice comes exactly once and last; any earlier messages are download
    // progress.
    EXPECT_EQ(result.messages.back(), R"({"status":"installing"})");
    EXPECT_EQ(std::count(result.messages.begin(), result.messages.end(), R"({"status":"installing"})"), 1);
    EXPECT_EQ(test::read_file(install / "bin" / "ollama"), test::read_file(ZUMLI_FAKE_ENGINE_EXECUTABLE));
    EXPECT_EQ(std::filesystem::read_symlink(install / "lib" / "ollama" / "libggml-base.so.0"),
              "libggml-base.so.0.0.1");
    EXPECT_EQ(test::read_file(install / "lib" / "ollama" / "libggml-base.so"), "library");
    EXPECT_EQ(std::filesystem::status(install).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::others_read);
    // The redirect is followed before the listing is fetched, so the requests come in this order:
    // release path, redirect target, listing.
    EXPECT_EQ(server.requested_paths(),
              (std::vector<std::string>{archive_path, "/v1" + archive_path, "/sha256sum.txt"}));
    expect_no_leftovers("first installation");

    // The host is copied so the old engine can still be probed after the reinstall.
    const std::string engine_host = config.engine_host;
    ASSERT_TRUE(test::invoke(config, "start_ollama", json::object()).ok);
    auto status = test::invoke(config, "setup_status", {{"model", "qwen3:4b-instruct"}});
    EXPECT_EQ(status.value,
              R"({"engine":"ok","ollama_up":true,"model_ready":false,"remote":false,"address":"http://)" +
                  engine_host + R"(","kind":"ollama","problem":""})");

    // Another copy of the same program, started from elsewhere, must survive the reinstallation.
    const auto elsewhere = temp / "elsewhere" / "ollama";
    std::filesystem::create_directories(elsewhere.parent_path());
    std::filesystem::copy_file(ZUMLI_FAKE_ENGINE_EXECUTABLE, elsewhere);
    // The second copy listens on another free port, so it doesn't clash with the engine started
    // from the installation.
    ScopedEnv other_host("OLLAMA_HOST", free_host_port());  // where the other copy listens
    pid_t other = 0;
    char* argv[] = {const_cast<char*>("ollama"), const_cast<char*>("serve"), nullptr};
    ASSERT_EQ(posix_spawn(&other, elsewhere.c_str(), nullptr, nullptr, argv, environ), 0);

    publish(engine_entries("second"));
    result = install_engine();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_NE(test::read_file(install / "lib" / "ollama" / "llama-server").find("second"), std::string::npos);
    // The reinstall must stop only processes started from the install folder, so the copy run from
    // elsewhere stays alive. It is then killed and reaped, so no zombie is left.
    EXPECT_TRUE(running(other));
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    expect_no_leftovers("reinstallation");

    // The engine that ran from the old installation was stopped.
    EXPECT_FALSE(probe_engine_at("http://" + engine_host).has_value());
    EXPECT_EQ(kill_processes_started_from(install), 0);
}

TEST_F(EngineInstall, FailuresLeaveThePreviousInstallationAsItWas) {
    publish(engine_entries("previous"));
    ASSERT_TRUE(install_engine().ok);
    // Kept to check, after every refused case, that the installed files were not touched.
    const std::string previous_server = test::read_file(install / "lib" / "ollama" / "llama-server");
    // The previous engine runs, and keeps running through every refused installation.
    ASSERT_TRUE(test::invoke(config, "start_ollama", json::object()).ok);
    const std::string engine_url = "http://" + config.engine_host;
    const std::string good_archive = make_tar_zst(engine_entries("new"), temp / "scratch.tar.zst");
    // An absolute path used as an archive entry; it must never be created.
    const std::string outside = (temp / "outside").string();

    struct Case {
        std::string name;
        test::DownloadRoute archive;
        std::optional<test::DownloadRoute> listing;  // nothing: the right listing for the archive
        std::string error;
        bool notice;  // the installing notice was sent
    };
    const auto archive_of = [&](const std::vector<Entry>& entries) {
        return body_route(make_tar_zst(entries, temp / "scratch.tar.zst"));
    };
    // The notice flag shows where each failure happens. Download and checksum failures occur
    // before the installing notice, while bad archives fail after it, during unpacking.
    const std::vector<Case> cases = {
        {"not found", status_route(404, "Not Found"), std::nullopt,
         "Téléchargement du moteur IA impossible (404 Not Found).", false},
        {"unknown status", status_route(599, "Whatever"), std::nullopt,
         "Téléchargement du moteur IA impossible (599 <unknown status code>).", false},
        {"dropped half-way", dropped_route(good_archive), std::nullopt,
         "Téléchargement interrompu. Réessayez.", false},
        {"wrong checksum", body_route(good_archive),
         body_route(std::string(64, 'a') + "  " + std::string(release_archive_name()) + "\n"),
         "L'installeur téléchargé n'est pas signé correctement. Réessayez plus tard.", false},
        {"no checksum listing", body_route(good_archive), status_route(404, "Not Found"),
         "L'installeur téléchargé n'est pas signé correctement. Réessayez plus tard.", false},
        {"archive not listed", body_route(good_archive),
         body_route(sha256_of(good_archive) + "  ollama-linux-other.tar.zst\n"),
         "L'installeur téléchargé n'est pas signé correctement. Réessayez plus tard.", false},
        {"entry climbing out",
         archive_of({{"bin/ollama", "x"}, {"lib/ollama/llama-server", "x"}, {"../../evil", "x"}}),
         std::nullopt, "L'installation du moteur IA a échoué. Réessayez.", true},
        {"absolute entry",
         archive_of({{"bin/ollama", "x"}, {"lib/ollama/llama-server", "x"}, {outside, "x"}}), std::nullopt,
         "L'installation du moteur IA a échoué. Réessayez.", true},
        {"link pointing out",
         archive_of(
             {{"bin/ollama", "x"}, {"lib/ollama/llama-server", "x"}, {"lib/up", "../../..", Entry::symlink}}),
         std::nullopt, "L'installation du moteur IA a échoué. Réessayez.", true},
        {"links chaining out",
         archive_of({{"bin/ollama", "x"},
                     {"lib/ollama/llama-server", "x"},
                     {"s", ".", Entry::symlink},
                     {"up", "s/s/s/../../..", Entry::symlink}}),
         std::nullopt, "L'installation du moteur IA a échoué. Réessayez.", true},
        {"not an archive", body_route(std::string(5000, 'z')), std::nullopt,
         "L'installation du moteur IA a échoué. Réessayez.", true},
        {"no inference server", archive_of({{"bin/ollama", "x"}}), std::nullopt,
         "Le moteur IA n'a pas été installé correctement. Réessayez.", true},
    };
    for (const auto& c : cases) {
        server.serve(archive_path, c.archive);
        // Without a listing of its own, a case gets a correct listing for its archive body, so
        // only the archive is at fault.
        server.serve("/sha256sum.txt", c.listing ? *c.listing : body_route(listing_for(c.archive.body)));
        const auto result = install_engine();
        ASSERT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        const bool notice = std::find(result.messages.begin(), result.messages.end(),
                                      R"({"status":"installing"})") != result.messages.end();
        EXPECT_EQ(notice, c.notice) << c.name;
        EXPECT_EQ(test::read_file(install / "lib" / "ollama" / "llama-server"), previous_server) << c.name;
        EXPECT_EQ(test::read_file(install / "bin" / "ollama"), test::read_file(ZUMLI_FAKE_ENGINE_EXECUTABLE))
            << c.name;
        expect_no_leftovers(c.name);
        EXPECT_TRUE(probe_engine_at(engine_url).has_value()) << c.name;
    }
    // The engine started before the cases is still running here, which proves it survived them
    // all; it is stopped as the count is taken.
    EXPECT_GT(kill_processes_started_from(install), 0);
    EXPECT_FALSE(std::filesystem::exists(outside));
    // "../../evil" must land neither two levels above the install folder nor one level above a
    // staging folder beside it.
    EXPECT_FALSE(std::filesystem::exists(data / "evil"));
    EXPECT_FALSE(std::filesystem::exists(data / "zumli-ai" / "evil"));
}

TEST_F(EngineInstall, ADownloadThatStopsSendingFailsAfterItsStallLimit) {
    using namespace std::chrono_literals;
    const std::string bytes = make_tar_zst(engine_entries("new"), temp / "scratch.tar.zst");
    test::DownloadRoute stalled = body_route(bytes);
    stalled.chunk_size = 1000;
    // Sent in 1000-byte chunks, the body stops halfway without the connection closing, so only the
    // 400 ms stall limit can end the transfer.
    stalled.stall_after = bytes.size() / 2;
    server.serve(archive_path, stalled);
    server.serve("/sha256sum.txt", body_route(listing_for(bytes)));
    // install_engine_with is called directly to set the stall limit. The fields are archive URL,
    // listing URL, archive name, install folder, temporary folder and stall limit.
    const InstallPlan plan{server.base_url() + archive_path,
                           server.base_url() + "/sha256sum.txt",
                           std::string(release_archive_name()),
                           install,
                           tmp,
                           400ms};
    EXPECT_EQ(install_engine_with(plan, [](const ordered_json&) {}).error(), kDownloadInterruptedText);
    // No installation existed before this call, and a failed download must not create one.
    EXPECT_FALSE(std::filesystem::exists(install));
    expect_no_leftovers("stalled");
}

// The checksum listing is fetched under the same stall limit as the archive, and a cancel ends either
// transfer at once: a server that stops sending never holds the installation (or its cancel) forever.
TEST_F(EngineInstall, AStalledListingFailsAndACancelEndsEitherTransferAtOnce) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    const std::string bytes = make_tar_zst(engine_entries("new"), temp / "scratch.tar.zst");
    test::DownloadRoute stalled_archive = body_route(bytes);
    stalled_archive.chunk_size = 1000;
    stalled_archive.stall_after = bytes.size() / 2;
    test::DownloadRoute stalled_listing = body_route(listing_for(bytes));
    // The listing stops after 10 bytes, so the archive downloads completely but verification waits
    // on the listing.
    stalled_listing.stall_after = 10;
    struct Case {
        const char* name;
        test::DownloadRoute archive;
        test::DownloadRoute listing;
        std::chrono::milliseconds stall_limit;
        bool cancel;  // else the stall limit ends it
    };
    // The first case ends by its 400 ms stall limit. The other two have a 60 s limit, so only the
    // cancel can end them within the bound checked below.
    const Case cases[] = {
        {"listing stalls", body_route(bytes), stalled_listing, 400ms, false},
        {"cancel mid-archive", stalled_archive, body_route(listing_for(bytes)), 60s, true},
        {"cancel while the listing stalls", body_route(bytes), stalled_listing, 60s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve(archive_path, c.archive);
        server.serve("/sha256sum.txt", c.listing);
        const InstallPlan plan{server.base_url() + archive_path, server.base_url() + "/sha256sum.txt",
                               std::string(release_archive_name()), install, tmp, c.stall_limit,
                               // Without progress the transfer wakes only once a minute: a prompt end below
                               // comes from the cancel itself.
                               c.cancel ? std::chrono::milliseconds(60s) : kIdleTick};
        // Only the "cancel mid-archive" case stalls the archive; the others stall the listing.
        const std::string stalled_path = c.archive.stall_after ? archive_path : "/sha256sum.txt";
        // The server's stall count carries over from earlier cases, so the wait below is for one
        // more stall than before.
        const std::size_t stalls_before = server.stalls(stalled_path);
        const CancelToken cancel;
        // Run asynchronously so this thread can cancel. If an ASSERT returns early, the future's
        // destructor still waits for the call, so cancel and plan outlive it.
        auto call = std::async(std::launch::async, [&] {
            return install_engine_with(
                plan, [](const ordered_json&) {}, cancel);
        });
        if (c.cancel) {
            // Cancelled once the stalled transfer has sent all it will: the client is left waiting.
            ASSERT_TRUE(server.wait_for_stalls(stalled_path, stalls_before + 1, 30s));
            // The call must still be running when the cancel is made; otherwise the timing below
            // would not measure the cancel.
            ASSERT_EQ(call.wait_for(0s), std::future_status::timeout);
            const auto asked = Clock::now();
            cancel.cancel();
            ASSERT_EQ(call.wait_for(30s), std::future_status::ready);
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
            // 20 s is well under the 60 s limit and tick, so an end within it comes from the
            // cancel.
            EXPECT_LT(took.count(), 20'000) << "cancel took " << took.count() << " ms";
            EXPECT_TRUE(call.get().was_cancelled());
        } else {
            ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
            EXPECT_EQ(call.get().error(), kDownloadInterruptedText);
        }
        EXPECT_FALSE(std::filesystem::exists(install));
        expect_no_leftovers(c.name);
    }
}

TEST_F(EngineInstall, ProgressEveryFourMillionBytesAndAtTheAnnouncedTotal) {
    // Random bytes, not an archive. The listing still matches them, so the download and
    // verification succeed and the install fails only at unpacking, after every progress report.
    std::string bytes(10'000'000, '\0');
    std::mt19937 random(7);
    for (char& c : bytes) c = static_cast<char>(random());
    struct Case {
        bool announce;
        std::vector<std::uint64_t> floors;  // each report lies just above its floor
        std::uint64_t total;
    };
    for (const Case& c :
         {Case{true, {4'000'000, 8'000'000}, 10'000'000}, Case{false, {4'000'000, 8'000'000}, 0}}) {
        auto route = body_route(bytes);
        route.announce_length = c.announce;
        route.chunk_size = 16 * 1024;
        server.serve(archive_path, route);
        server.serve("/sha256sum.txt", body_route(listing_for(bytes)));
        const auto result = install_engine();  // not an archive: fails after the notice
        EXPECT_EQ(result.error, "L'installation du moteur IA a échoué. Réessayez.");
        std::vector<json> reports;
        for (const auto& message : result.messages) reports.push_back(json::parse(message));
        // The expected count is the two floor reports, plus a final report at the total when the
        // length is announced, plus the installing notice. That makes 4 messages with the length
        // and 3 without.
        ASSERT_EQ(reports.size(), c.floors.size() + (c.announce ? 2 : 1)) << result.messages.size();
        std::uint64_t last = 0;
        for (std::size_t i = 0; i < c.floors.size(); ++i) {
            const auto completed = reports[i]["completed"].get<std::uint64_t>();
            EXPECT_GT(completed - last, 4'000'000U);
            // Reports come at 16 KiB chunk boundaries, so each one lands just past the next
            // 4,000,000 bytes. The first falls between 4,000,001 and 4,065,536.
            EXPECT_LE(completed - last, 4'000'000U + 64 * 1024);
            // When no length is announced, the total is reported as 0.
            EXPECT_EQ(reports[i]["total"], c.total);
            // Key order is checked on the raw text, because the parsed json object does not keep
            // the order of its keys.
            EXPECT_EQ(result.messages[i].rfind(R"({"completed":)", 0), 0U);  // completed, then total
            last = completed;
        }
        if (c.announce) {
            EXPECT_EQ(result.messages[c.floors.size()], R"({"completed":10000000,"total":10000000})");
        }
        EXPECT_EQ(result.messages.back(), R"({"status":"installing"})");
    }
}

TEST_F(EngineInstall, NoConnectionAndNoDataFolder) {
    {
        const std::string served_from = config.download_base;
        // Nothing listens on a free port, so the connection fails before any progress. The
        // original address is restored for the next block.
        config.download_base = "http://" + free_host_port();
        const auto result = install_engine();
        config.download_base = served_from;
        EXPECT_EQ(result.error, "Connexion impossible. Vérifiez votre accès à Internet puis réessayez.");
        EXPECT_TRUE(result.messages.empty());
        expect_no_leftovers("no connection");
    }
    {
        publish(engine_entries("x"));
        // Without a data folder the install fails before making any request to the server.
        config.data_folder = std::nullopt;
        const auto result = install_engine();
        EXPECT_EQ(result.error, "L'installation du moteur IA a échoué. Réessayez.");
        EXPECT_TRUE(server.requested_paths().empty());
    }
}

TEST(ArchivePaths, EntriesAndLinksStayInside) {
    std::string path;
    // The leading "./" and doubled slashes are dropped. "./" alone gives the archive root as an
    // empty path, while an empty entry name is refused.
    EXPECT_TRUE(confined_entry_path("./bin//ollama", path));
    EXPECT_EQ(path, "bin/ollama");
    EXPECT_TRUE(confined_entry_path("./", path));
    EXPECT_EQ(path, "");
    // An absolute path, a leading "..", a climb past the root after descending, "a/.." and an
    // empty name are all refused.
    for (const char* bad : {"/etc/passwd", "../x", "a/../../x", "a/..", ""}) {
        EXPECT_FALSE(confined_entry_path(bad, path)) << bad;
    }
    EXPECT_TRUE(link_target_stays_inside("lib/ollama/libx.so", "libx.so.1"));
    // The target is resolved from the link's own folder: lib/ollama plus ../../bin/ollama gives
    // bin/ollama, inside. One more ".." would leave the root.
    EXPECT_TRUE(link_target_stays_inside("lib/ollama/libx.so", "../../bin/ollama"));
    EXPECT_FALSE(link_target_stays_inside("lib/ollama/libx.so", "../../../etc"));
    EXPECT_FALSE(link_target_stays_inside("lib/x", "/usr/lib/x"));
    EXPECT_FALSE(link_target_stays_inside("x", ".."));
}

TEST(ArchivePaths, LinksAreJudgedByWhereTheyReallyLead) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> links;  // path, target (in creation order)
        std::optional<std::string> leaving;
    };
    const std::vector<Case> cases = {
        {"plain", {{"lib/libx.so", "libx.so.1"}, {"bin/run", "../lib/libx.so"}}, std::nullopt},
        {"chain to self", {{"s", "."}, {"up", "s/s/s/../../.."}}, "up"},
        {"chain through a folder link", {{"lib/here", "."}, {"lib/out", "here/here/../.."}}, "lib/out"},
        {"made before its link", {{"a", "b/c/../.."}, {"b", "."}}, "a"},
        {"loop", {{"x", "x"}}, "x"},
        {"dangling inside", {{"lib/gone", "missing/deeper/../file"}}, std::nullopt},
        {"dangling climbing", {{"lib/gone", "missing/../../.."}}, "lib/gone"},
    };
    for (const Case& c : cases) {
        const test::TempDir dir;
        // The root is made canonical so that the temporary path itself holds no links.
        const auto root = std::filesystem::canonical(dir.path());
        std::filesystem::create_directories(root / "lib");
        std::filesystem::create_directories(root / "bin");
        // The c folder lets "b/c/../.." resolve through real folders once b exists.
        std::filesystem::create_directories(root / "c");
        // Links are created in the listed order, so a link may be made before the link it goes
        // through.
        for (const auto& [path, target] : c.links) std::filesystem::create_symlink(target, root / path);
        // Links are followed as they exist on disk. In "chain to self", s/s/s is the root and
        // ../../.. climbs three levels above it. A loop counts as leaving, and a dangling target
        // is judged by its path alone.
        EXPECT_EQ(link_leaving_folder(root), c.leaving) << c.name;
    }
}

TEST(ChecksumListing, FindsTheArchiveLine) {
    const std::string digest(64, 'b');
    const std::string upper(64, 'B');
    EXPECT_EQ(listed_checksum(digest + "  ./ollama-linux-amd64.tar.zst\n", "ollama-linux-amd64.tar.zst"),
              digest);
    // Both "  " and " *" separators and a CRLF ending are accepted, and an uppercase digest is
    // returned in lowercase.
    EXPECT_EQ(listed_checksum(upper + " *ollama-linux-amd64.tar.zst\r\n", "ollama-linux-amd64.tar.zst"),
              digest);
    EXPECT_EQ(
        listed_checksum("x  a\n" + digest + "  ollama-linux-amd64.tar.zst", "ollama-linux-amd64.tar.zst"),
        digest);
    // A name that only begins with the archive's name does not match, a digest that isn't 64
    // characters is refused, and an empty listing gives an empty result.
    EXPECT_EQ(listed_checksum(digest + "  ollama-linux-amd64.tar.zst.sig\n", "ollama-linux-amd64.tar.zst"),
              "");
    EXPECT_EQ(listed_checksum("abc  ollama-linux-amd64.tar.zst\n", "ollama-linux-amd64.tar.zst"), "");
    EXPECT_EQ(listed_checksum("", "ollama-linux-amd64.tar.zst"), "");
}

}  // namespace
}  // namespace zumli
