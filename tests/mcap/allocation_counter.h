#pragma once

#include <cstddef>

namespace orvex::test {

// Counts calls of operator new (replaced for the whole test program) between start and stop,
// to show that a code path does not allocate.
void start_counting_allocations();
std::size_t stop_counting_allocations();  // returns the count since start

}  // namespace orvex::test
