/*
 * Tests the pure functions that turn engine failures into the user's French messages, using tables
 * and no network. engine_error_detail picks the string "error" out of a JSON body or keeps the
 * body whole. engine_error_message applies ordered rules to the status and that detail.
 * engine_transport_error maps connection failures to fixed texts. http_status_text names a status
 * by the registry. Each table runs every row and reports the failing input.
 */
#include "core/engine/engine_errors.h"

#include <gtest/gtest.h>

namespace zumli {
namespace {

// Only an object whose "error" is a string yields that string, and leading or trailing spaces and
// other keys don't matter. An object, null, array or bare string as the error, HTML, cut JSON or
// an empty body all come back whole.
TEST(EngineErrors, DetailIsTheErrorStringOrTheWholeBody) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"error":"model 'x' not found"})", "model 'x' not found"},
        {R"(  {"error":"a","other":1} )", "a"},
        {R"({"error":{"message":"x"}})", R"({"error":{"message":"x"}})"},
        {R"({"error":null})", R"({"error":null})"},
        {R"({"message":"x"})", R"({"message":"x"})"},
        {R"(["error"])", R"(["error"])"},
        {R"("error")", R"("error")"},
        {"<html>502 Bad Gateway</html>", "<html>502 Bad Gateway</html>"},
        {R"({"error":"cut)", R"({"error":"cut)"},
        {"", ""},
    };
    for (const auto& [body, detail] : cases) EXPECT_EQ(engine_error_detail(body).text, detail) << body;
}

TEST(EngineErrors, MessageRulesApplyInOrder) {
    const std::string damaged(kEngineDamagedText);
    const std::string missing(kModelNotInstalledText);
    struct Case {
        std::uint16_t status;
        std::string body;
        std::string message;
    };
    // Rows follow rule order. The llama-server words give the damaged text for any status, even
    // 200. A 404 whose detail is "not found" gives the not-installed text, but "Model Not Found"
    // and a 400 fall through, so the match is case-sensitive and needs 404. An empty or blank body
    // gives the status alone. A string detail follows " : ". Any other body goes after the details
    // separator without its trailing line feed, cut to 4000 characters plus "…" (5000 'e' become
    // 4000 and the ellipsis).
    const Case cases[] = {
        {500, R"j({"error":"error starting llama-server: llama-server binary not found (checked: x)"})j",
         damaged},
        {500, R"({"error":"llama-server binary not found"})", damaged},
        {503, "plain text: error starting llama-server", damaged},
        {404, R"({"error":"llama-server binary not found"})", damaged},
        {200, "llama-server binary not found", damaged},
        {404, R"({"error":"model 'qwen3-vl:4b' not found"})", missing},
        {404, "not found", missing},
        {404, "", "Moteur IA (404 Not Found)"},
        {404, " \r\n", "Moteur IA (404 Not Found)"},
        {404, R"({"error":"Model Not Found"})", "Moteur IA (404 Not Found) : Model Not Found"},
        {400, R"({"error":"model is required"})", "Moteur IA (400 Bad Request) : model is required"},
        {400, R"({"error":"not found"})", "Moteur IA (400 Bad Request) : not found"},
        // A body that is not the engine's JSON error is never shown as the message: only as details.
        {500, "<h1>oops</h1>\n", "Moteur IA (500 Internal Server Error)\n\nDétails :\n<h1>oops</h1>"},
        {404, "<html><body>404 page not here</body></html>",
         "Moteur IA (404 Not Found)\n\nDétails :\n<html><body>404 page not here</body></html>"},
        {503, R"({"error":{"code":1}})",
         "Moteur IA (503 Service Unavailable)\n\nDétails :\n{\"error\":{\"code\":1}}"},
        {599, "x", "Moteur IA (599 <unknown status code>)\n\nDétails :\nx"},
        {0, "", "Moteur IA (0 <unknown status code>)"},
        {502, std::string(5000, 'e'),
         "Moteur IA (502 Bad Gateway)\n\nDétails :\n" + std::string(4000, 'e') + "…"},
    };
    // Each body passes through engine_error_detail first, as the engine's callers do.
    for (const auto& c : cases) {
        EXPECT_EQ(engine_error_message(c.status, engine_error_detail(c.body)), c.message)
            << c.status << " " << c.body;
    }
}

// stalled overrides the phase, so both phases give the stall text. Otherwise a failure before the
// head means unreachable and one during the body means interrupted. The client library's
// error_text never reaches the message.
TEST(EngineErrors, TransportFailuresUseTheEngineTextsNeverTheClientsWords) {
    struct Case {
        HttpFailure failure;
        bool stalled;
        std::string_view text;
    };
    const Case cases[] = {
        {HttpFailure::before_head, false, kEngineUnreachableText},
        {HttpFailure::during_body, false, kEngineInterruptedText},
        {HttpFailure::before_head, true, kEngineStalledText},
        {HttpFailure::during_body, true, kEngineStalledText},
    };
    for (const Case& c : cases) {
        HttpResult result;
        result.failure = c.failure;
        result.stalled = c.stalled;
        result.error_text = "transfer closed with outstanding read data remaining";
        EXPECT_EQ(engine_transport_error(result), c.text);
    }
}

TEST(EngineErrors, StatusTextsFollowTheRegistry) {
    const std::pair<std::uint16_t, std::string> cases[] = {
        {100, "100 Continue"},
        {103, "103 Early Hints"},
        {203, "203 Non-Authoritative Information"},
        {226, "226 IM Used"},
        {306, "306 <unknown status code>"},
        {308, "308 Permanent Redirect"},
        {413, "413 Content Too Large"},
        {418, "418 <unknown status code>"},
        {421, "421 Misdirected Request"},
        {422, "422 Unprocessable Content"},
        {429, "429 Too Many Requests"},
        {451, "451 Unavailable For Legal Reasons"},
        {502, "502 Bad Gateway"},
        {503, "503 Service Unavailable"},
        {504, "504 Gateway Timeout"},
        {509, "509 <unknown status code>"},
        {511, "511 Network Authentication Required"},
        {65535, "65535 <unknown status code>"},
    };
    // 306, 418 and 509 fall in the registry's gaps and get the unknown phrase, as does 65535. 413
    // and 422 use the current names.
    for (const auto& [status, text] : cases) EXPECT_EQ(http_status_text(status), text);
    // Every registered code between 100 and 599 has a phrase; the gaps of the registry have none.
    int registered = 0;
    // A uint16_t is enough because the loop stops at 599.
    for (std::uint16_t status = 100; status < 600; ++status) {
        if (http_status_text(status).find("<unknown") == std::string::npos) ++registered;
    }
    // The total pins the table's size, so adding or dropping a phrase anywhere in 100–599 fails
    // here.
    EXPECT_EQ(registered, 61);
}

}  // namespace
}  // namespace zumli
