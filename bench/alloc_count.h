#pragma once
// Heap use of the measuring programs. Every allocation of the process is counted: through
// operator new (std::vector, sparse storage) and through malloc and its relatives, which
// Eigen's dense matrices and OpenCV call directly and which operator new alone would miss.
// Frees are followed too, for the bytes in use and their peak.
#include <cstddef>

namespace alloc_count {

struct Snapshot {
  std::size_t calls;  // number of allocations
  std::size_t bytes;  // bytes requested
};

Snapshot now();

// Heap bytes in use (the usable size of every live block) now, and the most in use since the
// last resetPeak (or the start).
std::size_t liveBytes();
std::size_t peakBytes();
void resetPeak();

}  // namespace alloc_count
