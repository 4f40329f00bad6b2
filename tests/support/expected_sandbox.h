// What isolation the machine running the tests offers, as scripts/test found it by its own means (a plain
// bubblewrap run, the kernel's Landlock version) rather than through the product's probes, which would let a
// probe that wrongly says "unavailable" turn every isolation test into a skip:
//   ZUMLI_EXPECT_SANDBOX       "namespaces+landlock", "namespaces", "landlock" or "none"
//   ZUMLI_EXPECT_LANDLOCK_ABI  the kernel's Landlock ABI version, 0 for none
// A test started by hand without them falls back on the product's own probes, and says so once.
#pragma once

#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

#include "core/platform/posix/landlock.h"

namespace zumli::test {

struct ExpectedSandbox {
    bool namespaces = false;
    int landlock_abi = 0;
    bool told = false;  // from scripts/test; false: from the product's own probes

    // Where the expectation came from, for skip reasons and failure messages.
    std::string source() const {
        return told ? "as scripts/test found this machine"
                    : "by the product's own probes (no ZUMLI_EXPECT_SANDBOX)";
    }
};

// `probe_namespaces` is the product's probe, asked only when scripts/test said nothing.
inline ExpectedSandbox expected_sandbox(const std::function<bool()>& probe_namespaces) {
    ExpectedSandbox expected;
    const char* sandbox = std::getenv("ZUMLI_EXPECT_SANDBOX");
    const char* abi = std::getenv("ZUMLI_EXPECT_LANDLOCK_ABI");
    if (sandbox != nullptr && *sandbox != '\0') {
        const std::string name = sandbox;
        expected.told = true;
        expected.namespaces = name == "namespaces+landlock" || name == "namespaces";
        const bool landlock = name == "namespaces+landlock" || name == "landlock";
        expected.landlock_abi = abi != nullptr ? std::atoi(abi) : 0;
        if (!landlock) expected.landlock_abi = 0;
        if (landlock && expected.landlock_abi <= 0) {
            std::cerr
                << "ZUMLI_EXPECT_SANDBOX says Landlock but ZUMLI_EXPECT_LANDLOCK_ABI gives no version\n";
            std::abort();
        }
        return expected;
    }
    static const bool said = [] {
        std::cerr << "note: ZUMLI_EXPECT_SANDBOX is not set; the isolation expected here comes from the "
                     "product's own probes, which these tests then cannot judge\n";
        return true;
    }();
    (void)said;
    expected.landlock_abi = landlock_abi();
    expected.namespaces = probe_namespaces();
    return expected;
}

}  // namespace zumli::test
