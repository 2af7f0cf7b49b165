#include "solution/publishers.h"

namespace orvex {

SolutionPublishers g_publishers;

}  // namespace orvex
