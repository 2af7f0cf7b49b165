// The payloads through Cyclone DDS's own CDR code (the installed 0.10), with the types compiled
// by its idlc from ros2_messages.idl: the check a payload passes when the DDS end hands it to
// dds_writecdr, then Cyclone's deserializer and serializer, which must give back the same bytes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cdr_cases.h"

extern "C" {
#include <dds/ddsi/ddsi_cdrstream.h>

#include "ros2_messages.h"
}

namespace orvex {
namespace {

using namespace cdr_cases;  // NOLINT(google-build-using-namespace)

const dds_topic_descriptor_t* const kDescriptors[] = {
    &std_msgs_msg_dds__UInt8__desc,
    &std_msgs_msg_dds__UInt16__desc,
    &std_msgs_msg_dds__Bool__desc,
    &geometry_msgs_msg_dds__PointStamped__desc,
    &geometry_msgs_msg_dds__Vector3Stamped__desc,
    &sensor_msgs_msg_dds__TimeReference__desc,
    &sensor_msgs_msg_dds__NavSatFix__desc,
    &sensor_msgs_msg_dds__Imu__desc,
    &geometry_msgs_msg_dds__PoseWithCovarianceStamped__desc,
    &nav_msgs_msg_dds__Odometry__desc,
    &nav_msgs_msg_dds__Path__desc,
    &tf2_msgs_msg_dds__TFMessage__desc,
    &diagnostic_msgs_msg_dds__DiagnosticArray__desc,
};

// The parts of a sertype that Cyclone's stream functions read, for a final type in XCDR1.
struct Sertype {
    explicit Sertype(const dds_topic_descriptor_t& descriptor) : st{} {
        st.encoding_format = CDR_ENC_FORMAT_PLAIN;
        st.write_encoding_version = CDR_ENC_VERSION_1;
        st.type.size = descriptor.m_size;
        st.type.align = descriptor.m_align;
        st.type.flagset = descriptor.m_flagset;
        st.type.ops.nops =
            dds_stream_countops(descriptor.m_ops, descriptor.m_nkeys, descriptor.m_keys);
        st.type.ops.ops = const_cast<std::uint32_t*>(descriptor.m_ops);
    }
    ddsi_sertype_default st;
};

const dds_topic_descriptor_t* descriptor_named(std::string_view dds_name) {
    for (const auto* descriptor : kDescriptors) {
        if (dds_name == descriptor->m_typename) {
            return descriptor;
        }
    }
    return nullptr;
}

// What serdata_default_from_ser_iov_common (ddsi_serdata_default.c, 0.10) does with the bytes
// given to ddsi_serdata_from_ser_iov: the options, read big-endian, masked with 2 give the
// padding to leave out; the rest of the body must normalize against the type. Returns the size
// of the data Cyclone found, or nothing when it would reject the payload.
std::optional<std::uint32_t> cyclone_accepts(const Sertype& type, Bytes payload) {
    const std::uint32_t options = (std::uint32_t{payload[2]} << 8) | payload[3];
    const std::uint32_t pad = options & 2;
    const auto body_size = static_cast<std::uint32_t>(payload.size() - 4);
    std::uint32_t actual_size = 0;
    if (payload[0] != 0x00 || payload[1] != 0x01 || body_size < pad ||
        !dds_stream_normalize(payload.data() + 4, body_size - pad, false, CDR_ENC_VERSION_1,
                              &type.st, false, &actual_size)) {
        return std::nullopt;
    }
    return actual_size;
}

TEST(CdrCyclone, TheIdlTypesAreTheShippedTypeNames) {
    ASSERT_EQ(std::size(kDescriptors), kRos2TypeCount);
    for (Ros2Type type : all_ros2_types()) {
        EXPECT_NE(descriptor_named(ros2_type_info(type).dds_name), nullptr)
            << ros2_type_info(type).dds_name;
    }
}

TEST(CdrCyclone, AcceptsEveryPayloadAndSerializesItsSampleToTheSameBytes) {
    for (const auto& c : decode_cases()) {
        SCOPED_TRACE(c.name);
        const dds_topic_descriptor_t* descriptor = descriptor_named(c.type->dds_name);
        ASSERT_NE(descriptor, nullptr);
        const Sertype type(*descriptor);
        const std::optional<std::uint32_t> data_size = cyclone_accepts(type, c.payload);
        ASSERT_TRUE(data_size.has_value());
        // The data ends where the announced padding starts, and that padding is what Cyclone's
        // writer adds (dds_ostream_add_to_serdata_default: up to a multiple of 4).
        const std::size_t padding = c.payload[3];
        EXPECT_EQ(*data_size, c.payload.size() - 4 - padding);
        EXPECT_EQ(padding, (4 - *data_size % 4) % 4);

        Bytes body(c.payload.begin() + 4, c.payload.end());
        dds_istream_t in;
        dds_istream_init(&in, *data_size, body.data(), CDR_ENC_VERSION_1);
        void* sample = std::calloc(1, descriptor->m_size);  // NOLINT(cppcoreguidelines-no-malloc)
        ASSERT_NE(sample, nullptr);
        dds_stream_read_sample(&in, sample, &type.st);
        dds_ostreamLE_t out;
        dds_ostreamLE_init(&out, 0, CDR_ENC_VERSION_1);
        ASSERT_TRUE(dds_stream_write_sampleLE(&out, sample, &type.st));
        const Bytes rewritten(out.x.m_buffer, out.x.m_buffer + out.x.m_index);
        EXPECT_EQ(rewritten, Bytes(body.begin(), body.begin() + *data_size));
        dds_ostreamLE_fini(&out);
        dds_stream_free_sample(sample, descriptor->m_ops);
        std::free(sample);  // NOLINT(cppcoreguidelines-no-malloc)
        dds_istream_fini(&in);
    }
}

// The option byte must not announce more padding than there is: Cyclone would cut that much off
// the data. Shown on payloads that end without padding.
TEST(CdrCyclone, RejectsAPayloadWhoseOptionsOverstateThePadding) {
    int unpadded = 0;
    for (const auto& c : decode_cases()) {
        if (c.payload[3] != 0) {
            continue;
        }
        SCOPED_TRACE(c.name);
        ++unpadded;
        const Sertype type(*descriptor_named(c.type->dds_name));
        Bytes overstated = c.payload;
        overstated[3] = 2;
        EXPECT_FALSE(cyclone_accepts(type, overstated).has_value());
    }
    EXPECT_GT(unpadded, 3);
}

}  // namespace
}  // namespace orvex
