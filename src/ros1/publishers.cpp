#include "ros1/publishers.h"

namespace orvex {

TopicPublishers g_publishers;

}  // namespace orvex
