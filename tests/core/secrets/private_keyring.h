// A session bus and a Secret Service (gnome-keyring) of a test's own, started in its own folders, never the
// desktop's. The store reaches the session bus the process's environment names, so a test names its own bus
// before the first call (ctest runs every test in a process of its own).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/secret_store.h"
#include "tests/support/temp_dir.h"

namespace zumli::test {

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
    const test::TempDir& dir() const { return dir_; }

  private:
    test::TempDir dir_;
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

}  // namespace zumli::test
