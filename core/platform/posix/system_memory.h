// Size of the machine's physical memory, as the system reports it.
#pragma once

#include <cstdint>

namespace zumli {

// Total physical memory in bytes; 0 when the system cannot tell.
std::uint64_t total_physical_memory();

}  // namespace zumli
