#pragma once

// A Cyclone DDS sertype whose samples are ROS 2 CDR payloads kept as bytes, modelled on
// rmw_cyclonedds_cpp/src/serdata.cpp (sertype_rmw, serdata_rmw): keyless, XCDR1 only, no XTypes
// type information. Unlike rmw's it checks every payload with Cyclone's own CDR checker
// (dds_stream_normalize, the check Cyclone's default serdata makes on received data) against
// the idlc layout of the type, so that a malformed payload is refused instead of sent.
//
// Cyclone 0.10 has no public way to reach the sertype of a topic made from an idlc descriptor
// (dds_get_entity_sertype came later), hence a sertype of its own, as rmw_cyclonedds does.

#include <cstddef>
#include <cstdint>
#include <string>

struct ddsi_sertype;
struct ddsi_serdata;
struct dds_topic_descriptor;

namespace orvex::dds::detail {

// A new sertype named dds_type_name whose payloads are checked against layout, holding one
// reference for dds_create_topic_sertype to take over.
ddsi_sertype* new_raw_cdr_sertype(const std::string& dds_type_name,
                                  const dds_topic_descriptor* layout);

// The payload (with its 4-byte encapsulation header) as a serdata of type through
// ddsi_serdata_from_ser_iov, holding one reference for dds_writecdr; nullptr when the payload is
// refused: not little-endian plain CDR (00 01), not a valid instance of the layout, or more
// than 3 bytes left after the message's end.
ddsi_serdata* raw_cdr_serdata(const ddsi_sertype* type, const std::uint8_t* cdr, std::size_t size);

}  // namespace orvex::dds::detail
