#include "ros1/publishers.h"

namespace orvex {

SolutionPublishers g_publishers;

}  // namespace orvex
