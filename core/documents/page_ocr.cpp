/*
 * Runs the external character recognition program on one PNG page as a reaped child process. Its
 * standard output goes to a private temporary file, which is removed when the call returns, and
 * its error output is discarded. recognise_page finds the program and launches it with a fixed
 * environment and a memory bound. It then polls for completion while watching for cancellation and
 * the page's deadline, and finally reads back and decodes the text.
 */
#include "core/documents/page_ocr.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "core/common/utf8.h"
#include "core/documents/read_context.h"
#include "core/documents/scan_leftovers.h"
#include "core/platform/posix/executable_search.h"
#include "core/platform/posix/fd_io.h"
#include "core/platform/posix/private_files.h"
#include "core/platform/posix/reaped_process.h"

namespace zumli {
namespace {

class RemovedFile {
  public:
    explicit RemovedFile(std::string path) : path_(std::move(path)) {}
    ~RemovedFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    RemovedFile(const RemovedFile&) = delete;
    RemovedFile& operator=(const RemovedFile&) = delete;

  private:
    std::string path_;
};

std::string program_path(const std::string& program) {
    // An absolute setting must name an executable file, and a bare name is searched on PATH;
    // either miss gives an empty path, which is reported as the missing-program stop.
    if (program.starts_with('/')) return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
    return find_executable_on_path(program);
}

}  // namespace

std::string recognise_page(const std::string& png_path, int page, ReadContext& context) {
    const auto& settings = context.limits();
    const std::string program = program_path(settings.ocr_program);
    if (program.empty()) ReadContext::fail(kOcrMissingText);

    PrivateFile output = create_private_file(settings.temporary_folder, kOcrFilePrefix);
    if (output.path.empty()) ReadContext::damaged();
    UniqueFd output_fd(output.fd);
    RemovedFile output_file(output.path);
    UniqueFd null_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));

    ReapedLaunch launch;
    launch.executable = program;
    // The output name "stdout" sends the text to the child's standard output, which is the private
    // file.
    launch.arguments = {"tesseract", png_path, "stdout", "-l", settings.ocr_languages};
    // One thread: the machine stays responsive, and pages are read one after the other anyway.
    launch.environment = {"PATH=/usr/local/bin:/usr/bin:/bin", "OMP_THREAD_LIMIT=1", "LC_ALL=C.UTF-8"};
    launch.directory = settings.temporary_folder.string();
    launch.output_fd = output_fd.get();
    launch.error_fd = null_fd.get();
    // The same kind of bound as a command's: a data size limit set in the child, and the page's time limit
    // below, past which the program and everything it started are killed.
    launch.memory_bytes = static_cast<long long>(settings.ocr_memory_bytes);

    ReapedProcess process;
    if (process.start(launch) != 0) ReadContext::fail(kOcrMissingText);
    const auto page_deadline =
        std::min(std::chrono::steady_clock::now() + settings.ocr_page_limit, context.deadline());
    for (;;) {
        pollfd done{process.done_fd(), POLLIN, 0};
        // Each wait lasts at most 100 ms, so cancellation or a passed deadline is noticed within
        // about a tenth of a second.
        if (::poll(&done, 1, 100) > 0) break;
        if (context.cancel().cancelled() || std::chrono::steady_clock::now() > page_deadline) {
            process.stop();
            process.finish();
            // The child is stopped and reaped before anything is thrown. context.check() runs
            // before the page's own stop, so its outcome comes first whenever it throws.
            context.check();
            ReadContext::fail(ocr_too_slow_text(page));
        }
    }
    const ReapedExit exit = process.finish();
    // A failed launch step means the program could not be run, and it is reported like a missing
    // program; a nonzero exit or a lost child names the page.
    if (exit.failed_step != LaunchStep::none) ReadContext::fail(kOcrMissingText);
    if (exit.status != 0 || exit.lost) ReadContext::fail(ocr_failed_text(page));

    std::ifstream in(output.path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return decode_utf8_lenient(text.str());
}

}  // namespace zumli
