/*
 * Defines the one program-wide SensorPublishers object.
 */
#include "ros1/sensor_publishers.h"

namespace orvex {

SensorPublishers g_sensor_publishers;

}  // namespace orvex
