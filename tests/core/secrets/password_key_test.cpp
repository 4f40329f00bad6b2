// The password's key computed by the core: the same bytes as the page's own PBKDF2 (the vectors the page's
// tests check, computed independently), through the app's command table, and its bounds.
#include "core/secrets/password_key.h"

#include <gtest/gtest.h>

#include "tests/support/command_calls.h"

namespace zumli {
namespace {

// 16 bytes i * 13 + 7, in base64: the salt of the page's own vectors.
const char* const kSalt = "BxQhLjtIVWJvfImWo7C9yg==";

TEST(PasswordKey, MatchesThePagesPbkdf2AndStaysWithinItsBounds) {
    CommandTable table;
    register_password_commands(table);
    struct Case {
        json args;
        std::string value;  // the key's base64, or empty for a refusal
    };
    const std::string refused(kPasswordKeyArgumentsText);
    for (const Case& c : std::vector<Case>{
             {{{"password", "secret1"}, {"salt", kSalt}, {"iterations", 150000}},
              "\"go9H3YCYJQ1O+rIQ/tC+zsj5M2nUIBP7GqgbsxJuRuU=\""},
             {{{"password", "mot de passe é✓ 🔑"}, {"salt", kSalt}, {"iterations", 150000}},
              "\"v1IbmC5YulH+AYEu7v9VfNHpg5X1DbUyWxcmr72JhJI=\""},
             {{{"password", "secret1"}, {"salt", kSalt}, {"iterations", 0}}, ""},
             {{{"password", "secret1"}, {"salt", kSalt}, {"iterations", 10'000'001}}, ""},
             {{{"password", "secret1"}, {"salt", kSalt}}, ""},
             {{{"password", "secret1"}, {"salt", "c2FsdA=="}, {"iterations", 1}}, ""},  // 4 bytes
             {{{"password", "secret1"}, {"salt", "pas du base64!"}, {"iterations", 1}}, ""},
             {{{"password", std::string(4097, 'a')}, {"salt", kSalt}, {"iterations", 1}}, ""},
         }) {
        const test::Invocation result = test::invoke(table, "derive_password_key", c.args);
        if (c.value.empty()) {
            EXPECT_FALSE(result.ok) << c.args.dump().substr(0, 80);
            EXPECT_EQ(result.error, refused);
        } else {
            EXPECT_TRUE(result.ok) << result.error;
            EXPECT_EQ(result.value, c.value);
        }
    }
}

}  // namespace
}  // namespace zumli
