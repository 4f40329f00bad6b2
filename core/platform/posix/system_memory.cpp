#include "core/platform/posix/system_memory.h"

#include <sys/sysinfo.h>

namespace zumli {

std::uint64_t total_physical_memory() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
    const std::uint64_t pages = info.totalram;
    // A product beyond 64 bits cannot describe real memory: report it as unknown rather than wrapped around.
    if (pages != 0 && unit > UINT64_MAX / pages) return 0;
    return pages * unit;
}

}  // namespace zumli
