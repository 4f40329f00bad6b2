// The secret store against a real Secret Service: a private session bus and gnome-keyring started by each
// test in its own folders, never the desktop's; and the paths where no service answers. The store reaches the
// session bus the process's environment names, so each test names its own bus before the first call (ctest
// runs every test in a process of its own).
#include "core/platform/secret_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/secrets/secret_commands.h"
#include "tests/support/command_calls.h"
#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

using test::TempDir;
using Status = SecretResult::Status;

// A child process with its standard input and output on pipes; killed (with its group) when dropped.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            for (const auto& entry : extra_env) putenv(const_cast<char*>(entry.c_str()));
            std::vector<char*> args;
            for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Child() {
        if (in_ >= 0) close(in_);
        if (out_ >= 0) close(out_);
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void write_and_close(const std::string& text) {
        if (in_ < 0) return;
        [[maybe_unused]] const auto written = ::write(in_, text.data(), text.size());
        close(in_);
        in_ = -1;
    }
    // The first line the child writes (blocks until it comes).
    std::string read_line() {
        std::string line;
        char c = 0;
        while (out_ >= 0 && ::read(out_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

// A session bus of the test's own that starts no service by itself.
class PrivateBus {
  public:
    PrivateBus() {
        test::write_file(dir_ / "bus.conf",
                         "<busconfig><type>session</type><listen>unix:dir=" + dir_.path().string() +
                             "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        daemon_ = std::make_unique<Child>(
            std::vector<std::string>{"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(),
                                     "--nofork", "--print-address=1"},
            std::vector<std::string>{});
        address_ = daemon_->read_line();
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    const std::string& address() const { return address_; }
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
    std::unique_ptr<Child> daemon_;
    std::string address_;
};

// gnome-keyring's secrets component on `bus`, its login keyring created and unlocked in the bus's folder.
class Keyring {
  public:
    explicit Keyring(const PrivateBus& bus) {
        const std::string home = bus.dir().path().string();
        daemon_ = std::make_unique<Child>(
            std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--unlock",
                                     "--components=secrets"},
            std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "HOME=" + home,
                                     "XDG_DATA_HOME=" + home, "XDG_RUNTIME_DIR=" + home});
        daemon_->write_and_close("test-password");
        // The service is ready once it answers on the bus.
        SecretStoreConfig config{std::chrono::milliseconds(500)};
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!secret_service_available(config) && std::chrono::steady_clock::now() < give_up) {
        }
    }

  private:
    std::unique_ptr<Child> daemon_;
};

TEST(SecretStore, KeepsReplacesAndRemovesSecretsByName) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    Keyring keyring(bus);
    const SecretStoreConfig config{std::chrono::seconds(10)};
    ASSERT_TRUE(secret_service_available(config));

    EXPECT_EQ(lookup_secret(config, "account:a").status, Status::absent);
    ASSERT_TRUE(store_secret(config, "account:a", "Alice", "clé-α").ok());
    ASSERT_TRUE(store_secret(config, "account:b", "Bob", "other").ok());
    SecretResult found = lookup_secret(config, "account:a");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value, "clé-α");

    ASSERT_TRUE(store_secret(config, "account:a", "Alice", "replaced").ok());
    EXPECT_EQ(lookup_secret(config, "account:a").value, "replaced");

    EXPECT_TRUE(remove_secret(config, "account:a").ok());
    EXPECT_EQ(lookup_secret(config, "account:a").status, Status::absent);
    EXPECT_TRUE(remove_secret(config, "account:a").ok()) << "removing nothing is not an error";
    EXPECT_EQ(lookup_secret(config, "account:b").value, "other");
}

TEST(SecretStore, PageCommandsStayInTheirOwnNamespace) {
    PrivateBus bus;
    Keyring keyring(bus);
    CoreConfig core;
    core.secrets = SecretStoreConfig{std::chrono::seconds(10)};
    ASSERT_TRUE(store_secret(core.secrets, "engine:key", "engine", "core-only").ok());

    EXPECT_EQ(test::invoke(core, "secret_available", json::object()).value, R"({"available":true})");
    auto stored =
        test::invoke(core, "secret_store", {{"name", "account:1"}, {"label", "Alice"}, {"secret", "k"}});
    EXPECT_TRUE(stored.ok) << stored.error;
    EXPECT_EQ(test::invoke(core, "secret_lookup", {{"name", "account:1"}}).value, R"("k")");
    EXPECT_EQ(lookup_secret(core.secrets, page_secret_name("account:1")).value, "k");
    EXPECT_EQ(test::invoke(core, "secret_lookup", {{"name", "engine:key"}}).value, "null");
    EXPECT_TRUE(test::invoke(core, "secret_remove", {{"name", "account:1"}}).ok);
    EXPECT_EQ(test::invoke(core, "secret_lookup", {{"name", "account:1"}}).value, "null");

    for (const std::string& bad :
         {std::string(), std::string("a b"), std::string("../x"), std::string(201, 'a')}) {
        auto refused = test::invoke(core, "secret_lookup", {{"name", bad}});
        EXPECT_FALSE(refused.ok) << bad;
        EXPECT_NE(refused.error.find("Nom de secret invalide"), std::string::npos);
    }
    auto too_long = test::invoke(
        core, "secret_store", {{"name", "x"}, {"label", "x"}, {"secret", std::string(16 * 1024 + 1, 's')}});
    EXPECT_FALSE(too_long.ok);
}

TEST(SecretStore, NoServiceOnTheBusIsUnavailable) {
    PrivateBus bus;
    const SecretStoreConfig config{std::chrono::seconds(10)};
    EXPECT_FALSE(secret_service_available(config));
    const SecretResult found = lookup_secret(config, "account:a");
    EXPECT_EQ(found.status, Status::unavailable);
    EXPECT_EQ(found.error, "Le trousseau du bureau (Secret Service) ne répond pas.");
    EXPECT_EQ(store_secret(config, "account:a", "A", "s").status, Status::unavailable);

    CoreConfig core;
    core.secrets = config;
    EXPECT_EQ(test::invoke(core, "secret_available", json::object()).value, R"({"available":false})");
    EXPECT_EQ(test::invoke(core, "secret_lookup", {{"name", "a"}}).error, found.error);
}

TEST(SecretStore, NoBusIsUnavailable) {
    TempDir dir;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "none").string()).c_str(), 1);
    const SecretStoreConfig config{std::chrono::seconds(10)};
    EXPECT_FALSE(secret_service_available(config));
    EXPECT_EQ(remove_secret(config, "x").status, Status::unavailable);
}

// A bus that accepts the connection and never says a word: the time limit ends the call.
TEST(SecretStore, ASilentBusEndsAtTheTimeLimit) {
    TempDir dir;
    const std::string path = (dir / "silent").string();
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);

    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    const SecretStoreConfig config{std::chrono::milliseconds(300)};
    EXPECT_EQ(lookup_secret(config, "x").status, Status::unavailable);
    EXPECT_FALSE(secret_service_available(config));
    close(listener);
}

}  // namespace
}  // namespace zumli
