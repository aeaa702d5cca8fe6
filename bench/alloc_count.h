#pragma once
// Heap use of the measuring programs. Every allocation of the process is counted: through
// operator new (std::vector, sparse storage) and through malloc and its relatives, which
// Eigen's dense matrices and OpenCV call directly and which operator new alone would miss.
#include <cstddef>

namespace alloc_count {

struct Snapshot {
  std::size_t calls;  // number of allocations
  std::size_t bytes;  // bytes requested
};

Snapshot now();

}  // namespace alloc_count
