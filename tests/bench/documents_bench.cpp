// Reading and indexing documents, each beside its floor in the same run:
// - a 300-page text PDF read by the core against poppler's own `pdftotext` on the same file (median of 5);
// - indexing the passages of 300 pages (600 passages of about 500 words) through the core's batched
//   `/api/embed` calls against the same batches posted straight to the engine stand-in, in passages per
//   second.
// Usage: zumli-documents-bench [RUNS]
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/common/http_client.h"
#include "core/documents/document_reader.h"
#include "core/engine/embed.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/support/document_fixtures.h"
#include "tests/support/temp_dir.h"

// posix_spawnp needs the environment to pass on, so pdftotext runs with the same PATH and settings
// as the bench.
extern char** environ;

namespace {

using namespace zumli;
using Clock = std::chrono::steady_clock;

constexpr int kPages = 300;
// Two passages for each of the 300 pages.
constexpr std::size_t kPassages = 600;

// Takes its copy by value so sorting leaves the caller's samples in run order; with 5 runs it
// returns the third smallest, and with an even count the upper of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `pdftotext file out`, and gives its wall-clock seconds, or a negative number when it failed.
double pdftotext_seconds(const std::filesystem::path& pdf, const std::filesystem::path& out) {
    // argv needs writable char pointers, so the arguments are copied into strings whose data() can
    // be handed over.
    std::string program = "pdftotext";
    std::string input = pdf.string();
    std::string output = out.string();
    char* argv[] = {program.data(), input.data(), output.data(), nullptr};
    // The clock starts before the spawn, so the floor includes starting pdftotext, as the core's
    // time covers its whole call.
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "pdftotext", nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    // A wait error, a signal or a nonzero exit all count as failure.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return seconds_since(start);
}

std::vector<std::string> passages() {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < kPassages; ++i) {
        std::string text;
        for (int word = 0; word < 500; ++word)
            text += "mot" + std::to_string((i * 7 + static_cast<std::size_t>(word) * 13) % 997) + " ";
        texts.push_back(std::move(text));
    }
    return texts;
}

}  // namespace

int main(int argc, char** argv) {
    // A count of zero, a negative one or text that atoi reads as zero gives one run; without an
    // argument there are 5.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    test::TempDir dir;

    // Reading.
    std::vector<test::PdfPage> pages;
    for (int page = 1; page <= kPages; ++page) {
        std::vector<std::string> lines;
        // Forty lines per page, each naming its page and line, so every page holds distinct text.
        for (int line = 1; line <= 40; ++line)
            lines.push_back("Page " + std::to_string(page) + ", ligne " + std::to_string(line) +
                            " : un texte ordinaire de rapport annuel, avec des chiffres 1234 et des noms.");
        pages.push_back(test::text_page(std::move(lines)));
    }
    const auto pdf = dir / "rapport.pdf";
    test::write_file(pdf, test::make_pdf(pages));
    DocumentSettings settings;
    settings.temporary_folder = dir.path();
    std::vector<double> core_times;
    std::vector<double> floor_times;
    // The core and pdftotext read the same file in each run, one after the other, so the machine's
    // state weighs on both alike.
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const Outcome read = read_document_file(
            pdf.string(), "rapport.pdf", settings, [](const ordered_json&) {}, CancelToken());
        core_times.push_back(seconds_since(start));
        // The page count the core reports must match, so a read that drops pages stops the bench
        // instead of looking fast.
        if (!read.ok() || read.value()["pages"] != kPages) {
            std::fprintf(stderr, "the core did not read the PDF: %s\n", read.error().c_str());
            return 1;
        }
        const double floor = pdftotext_seconds(pdf, dir / "rapport.txt");
        if (floor < 0) {
            std::fprintf(stderr, "pdftotext did not run (poppler-utils)\n");
            return 1;
        }
        floor_times.push_back(floor);
    }
    const double core_read = median(core_times);
    const double floor_read = median(floor_times);
    std::printf(
        "FIGURE documents: reading a %d-page text PDF, pdftotext (median of %d) | %.0f | ms | floor\n",
        kPages, runs, floor_read * 1000);
    std::printf("FIGURE documents: reading a %d-page text PDF, the core (median of %d) | %.0f | ms | -\n",
                kPages, runs, core_read * 1000);
    // Lower is better here: the core may take at most 1.2 times pdftotext's time.
    std::printf("FIGURE documents: reading, the core against pdftotext | %.2f | x | <= 1.2\n",
                core_read / floor_read);

    // Indexing.
    test::FakeEngine engine(json{{"models", json::array({"embeddinggemma"})}});
    const std::string url = engine.base_url() + "/api/embed";
    const auto texts = passages();
    std::vector<double> core_rates;
    std::vector<double> floor_rates;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        // The progress callback discards what it is given, so the core does no work for it beyond
        // the call.
        const Outcome embedded = embed_texts(
            url, "embeddinggemma", texts, [](std::size_t, std::size_t, json) {}, kEmbedStallLimits,
            CancelToken());
        core_rates.push_back(static_cast<double>(kPassages) / seconds_since(start));
        if (!embedded.ok()) {
            std::fprintf(stderr, "the core did not index: %s\n", embedded.error().c_str());
            return 1;
        }
        start = Clock::now();
        // The same batch size as the core's, and the min shortens the last batch when 600 is not a
        // multiple of it.
        for (std::size_t first = 0; first < texts.size(); first += kEmbedBatchSize) {
            const auto last = std::min(texts.size(), first + kEmbedBatchSize);
            HttpRequest request;
            request.method = "POST";
            request.url = url;
            request.content_type = "application/json";
            request.body = json{{"model", "embeddinggemma"},
                                {"input", std::vector<std::string>(texts.begin() + static_cast<long>(first),
                                                                   texts.begin() + static_cast<long>(last))}}
                               .dump();
            const HttpResult answer = http_fetch(request);
            if (answer.failure != HttpFailure::none || answer.status != 200) {
                std::fprintf(stderr, "the engine stand-in did not embed a batch\n");
                return 1;
            }
            // The vectors are read, as the core reads them.
            if (!json::parse(answer.body).contains("embeddings")) return 1;
        }
        floor_rates.push_back(static_cast<double>(kPassages) / seconds_since(start));
    }
    const double core_rate = median(core_rates);
    const double floor_rate = median(floor_rates);
    std::printf(
        "FIGURE documents: indexing %zu passages, the same batches posted straight | %.0f | passages/s | "
        "floor\n",
        kPassages, floor_rate);
    std::printf("FIGURE documents: indexing %zu passages through the core | %.0f | passages/s | -\n",
                kPassages, core_rate);
    // Rates run the other way: higher is better, so the core must keep at least 0.9 of the
    // straight batches' rate.
    std::printf("FIGURE documents: indexing, the core against the straight batches | %.2f | x | >= 0.9\n",
                core_rate / floor_rate);
    return 0;
}
