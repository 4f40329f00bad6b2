// zumli-fake-engine [serve]: the fake engine as its own process, started like the real engine.
// OLLAMA_HOST (host, host:port or scheme://host:port; default 127.0.0.1:11434) says where it listens;
// ZUMLI_FAKE_ENGINE_SCENARIO names the scenario file (re-read on every request), ZUMLI_FAKE_ENGINE_RECORD a
// folder that receives requests.ndjson, ZUMLI_FAKE_ENGINE_START_DELAY_MS a pause before listening. SIGTERM or
// SIGINT end it. It writes nothing to standard output.
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include "tests/fake_engine/fake_engine.h"

namespace {

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Splits OLLAMA_HOST the way the engine reads it.
void parse_host(std::string value, std::string& host, std::uint16_t& port) {
    host = "127.0.0.1";
    port = 11434;
    if (const auto scheme = value.find("://"); scheme != std::string::npos) value.erase(0, scheme + 3);
    value = value.substr(0, value.find('/'));
    if (value.empty()) return;
    const auto colon = value.rfind(':');
    if (colon == std::string::npos) {
        host = value;
        return;
    }
    if (colon > 0) host = value.substr(0, colon);
    if (colon + 1 < value.size()) port = static_cast<std::uint16_t>(std::stoul(value.substr(colon + 1)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && std::string(argv[1]) != "serve")) {
        std::cerr << "usage: zumli-fake-engine [serve]\n";
        return 2;
    }
    // Signals are taken synchronously by the main thread; every server thread inherits the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    if (const char* delay = env("ZUMLI_FAKE_ENGINE_START_DELAY_MS")) {
        const long milliseconds = std::strtol(delay, nullptr, 10);
        timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000};
        if (sigtimedwait(&signals, nullptr, &wait) >= 0) return 0;
    }

    zumli::test::FakeEngineOptions options;
    try {
        parse_host(env("OLLAMA_HOST") != nullptr ? env("OLLAMA_HOST") : "", options.host, options.port);
    } catch (const std::exception&) {
        std::cerr << "zumli-fake-engine: bad OLLAMA_HOST\n";
        return 2;
    }
    if (const char* scenario = env("ZUMLI_FAKE_ENGINE_SCENARIO")) options.scenario_file = scenario;
    if (const char* record = env("ZUMLI_FAKE_ENGINE_RECORD")) options.record_folder = record;

    try {
        zumli::test::FakeEngine engine(zumli::json::object(), options);
        int received = 0;
        while (sigwait(&signals, &received) != 0) {
        }
        engine.stop();
    } catch (const std::exception& error) {
        std::cerr << "zumli-fake-engine: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
