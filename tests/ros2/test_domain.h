#pragma once

#include <unistd.h>

#include <cstdint>

namespace orvex::test {

// A DDS domain of this test process's own, so that other test runs on the machine stay apart
// (the DDS tests of one run never run at once: they share a CTest resource lock). Tests that
// need a second domain use the one 100 above: both stay below 233, the last domain of the RTPS
// port mapping.
inline std::uint32_t test_domain() { return 10 + static_cast<std::uint32_t>(::getpid() % 100); }

}  // namespace orvex::test
