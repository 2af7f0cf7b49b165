#include "ros2/raw_cdr_sertype.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "dds/dds.h"
#include "dds/ddsi/ddsi_cdrstream.h"
#include "dds/ddsi/ddsi_serdata.h"
#include "dds/ddsi/ddsi_serdata_default.h"
#include "dds/ddsi/ddsi_sertype.h"
#include "dds/ddsi/q_radmin.h"
#include "dds/ddsrt/endian.h"

static_assert(DDSRT_ENDIAN == DDSRT_LITTLE_ENDIAN,
              "payloads are checked in place, which needs a little-endian host for CDR_LE data");

namespace orvex::dds::detail {

namespace {

constexpr std::size_t kHeaderSize = 4;

struct RawCdrSertype : ddsi_sertype {
    const dds_topic_descriptor* layout = nullptr;
    // Only the fields dds_stream_normalize reads (type.ops) are set; this sertype is never
    // registered with Cyclone.
    ddsi_sertype_default checker{};
};

// The payload bytes, padded with zeros to a multiple of 4 as rmw_cyclonedds's
// serdata_rmw::resize does (RTPS submessages are 4-aligned). The message body after the
// 4-byte header starts on an 8-byte boundary, as in Cyclone's own serdata, so that the checker
// reads aligned values.
class RawCdrSerdata : public ddsi_serdata {
public:
    RawCdrSerdata(const ddsi_sertype* type, ddsi_serdata_kind kind, std::size_t size)
        : ddsi_serdata{},
          size_((size + 3) & ~std::size_t{3}),
          storage_(new std::uint64_t[(kHeaderSize + size_ + 7) / 8]()) {
        ddsi_serdata_init(this, type, kind);
    }

    unsigned char* bytes() const { return reinterpret_cast<unsigned char*>(storage_.get()) + 4; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    std::unique_ptr<std::uint64_t[]> storage_;
};

const RawCdrSerdata* as_raw(const ddsi_serdata* d) { return static_cast<const RawCdrSerdata*>(d); }

// XCDR1 little-endian plain encapsulation (CDR_LE) as ROS 2 sends it, then the body checked
// against the layout. The low two bits of the options count padding bytes at the end.
bool payload_is_valid(const RawCdrSertype& type, unsigned char* payload, std::size_t size) {
    if (size < kHeaderSize || payload[0] != 0x00 || payload[1] != 0x01) {
        return false;
    }
    const std::size_t padding = payload[3] & 0x3u;
    if (size - kHeaderSize < padding || size - kHeaderSize - padding > UINT32_MAX) {
        return false;
    }
    const auto body_size = static_cast<std::uint32_t>(size - kHeaderSize - padding);
    std::uint32_t message_size = 0;
    if (!dds_stream_normalize(payload + kHeaderSize, body_size, false, CDR_ENC_VERSION_1,
                              &type.checker, false, &message_size)) {
        return false;
    }
    return body_size - message_size < 4;
}

ddsi_serdata* checked(std::unique_ptr<RawCdrSerdata> d, std::size_t size) {
    if (d->kind == SDK_DATA &&
        !payload_is_valid(*static_cast<const RawCdrSertype*>(d->type), d->bytes(), size)) {
        return nullptr;
    }
    return d.release();
}

// --- serdata operations ---------------------------------------------------------------------

bool serdata_eqkey(const ddsi_serdata* /*a*/, const ddsi_serdata* /*b*/) {
    return true;  // keyless: one instance
}

uint32_t serdata_size(const ddsi_serdata* d) { return static_cast<uint32_t>(as_raw(d)->size()); }

ddsi_serdata* serdata_from_ser(const ddsi_sertype* type, ddsi_serdata_kind kind,
                               const nn_rdata* fragchain, size_t size) {
    try {
        auto d = std::make_unique<RawCdrSerdata>(type, kind, size);
        uint32_t offset = 0;
        for (; fragchain != nullptr; fragchain = fragchain->nextfrag) {
            if (fragchain->maxp1 > offset) {
                const unsigned char* payload =
                    NN_RMSG_PAYLOADOFF(fragchain->rmsg, NN_RDATA_PAYLOAD_OFF(fragchain));
                std::memcpy(d->bytes() + offset, payload + offset - fragchain->min,
                            fragchain->maxp1 - offset);
                offset = fragchain->maxp1;
            }
        }
        return checked(std::move(d), size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ddsi_serdata* serdata_from_ser_iov(const ddsi_sertype* type, ddsi_serdata_kind kind,
                                   ddsrt_msg_iovlen_t niov, const ddsrt_iovec_t* iov, size_t size) {
    try {
        auto d = std::make_unique<RawCdrSerdata>(type, kind, size);
        std::size_t offset = 0;
        for (ddsrt_msg_iovlen_t i = 0; i < niov; ++i) {
            const std::size_t n = std::min<std::size_t>(iov[i].iov_len, size - offset);
            std::memcpy(d->bytes() + offset, iov[i].iov_base, n);
            offset += n;
        }
        return checked(std::move(d), size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ddsi_serdata* serdata_from_keyhash(const ddsi_sertype* type, const ddsi_keyhash* /*keyhash*/) {
    try {
        return new RawCdrSerdata(type, SDK_KEY, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// There are no typed samples: payloads enter only through dds_writecdr. A key-only serdata (for
// unregistering the one instance) needs no sample.
ddsi_serdata* serdata_from_sample(const ddsi_sertype* type, ddsi_serdata_kind kind,
                                  const void* /*sample*/) {
    return kind == SDK_KEY ? serdata_from_keyhash(type, nullptr) : nullptr;
}

void serdata_to_ser(const ddsi_serdata* d, size_t offset, size_t size, void* buffer) {
    std::memcpy(buffer, as_raw(d)->bytes() + offset, size);
}

ddsi_serdata* serdata_to_ser_ref(const ddsi_serdata* d, size_t offset, size_t size,
                                 ddsrt_iovec_t* ref) {
    ref->iov_base = as_raw(d)->bytes() + offset;
    ref->iov_len = static_cast<ddsrt_iov_len_t>(size);
    return ddsi_serdata_ref(d);
}

void serdata_to_ser_unref(ddsi_serdata* d, const ddsrt_iovec_t* /*ref*/) { ddsi_serdata_unref(d); }

bool serdata_to_sample(const ddsi_serdata* /*d*/, void* /*sample*/, void** /*bufptr*/,
                       void* /*buflim*/) {
    return false;  // no typed samples
}

ddsi_serdata* serdata_to_untyped(const ddsi_serdata* d) {
    try {
        auto* untyped = new RawCdrSerdata(d->type, SDK_KEY, 0);
        untyped->type = nullptr;
        return untyped;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool serdata_untyped_to_sample(const ddsi_sertype* /*type*/, const ddsi_serdata* /*d*/,
                               void* /*sample*/, void** /*bufptr*/, void* /*buflim*/) {
    return true;  // keyless: nothing to fill in
}

void serdata_free(ddsi_serdata* d) { delete static_cast<RawCdrSerdata*>(d); }

size_t serdata_print(const ddsi_sertype* /*type*/, const ddsi_serdata* d, char* buffer,
                     size_t buffer_size) {
    const auto* raw = as_raw(d);
    const int n = std::snprintf(buffer, buffer_size, "%zu bytes of CDR", raw->size());
    return n < 0 ? 0 : static_cast<size_t>(n);
}

void serdata_get_keyhash(const ddsi_serdata* /*d*/, ddsi_keyhash* buffer, bool /*force_md5*/) {
    std::memset(buffer, 0, sizeof(*buffer));
}

#ifdef DDS_HAS_SHM
// Debian's Cyclone is built with the shared-memory hooks; the transport is off unless
// configured (SharedMemory/Enable), and these payloads never travel that way.
ddsi_serdata* serdata_from_iox(const ddsi_sertype* /*type*/, ddsi_serdata_kind /*kind*/,
                               void* /*subscriber*/, void* /*buffer*/) {
    return nullptr;
}
#endif

const ddsi_serdata_ops kSerdataOps = {
    serdata_eqkey,         serdata_size,        serdata_from_ser,    serdata_from_ser_iov,
    serdata_from_keyhash,  serdata_from_sample, serdata_to_ser,      serdata_to_ser_ref,
    serdata_to_ser_unref,  serdata_to_sample,   serdata_to_untyped,  serdata_untyped_to_sample,
    serdata_free,          serdata_print,       serdata_get_keyhash,
#ifdef DDS_HAS_SHM
    ddsi_serdata_iox_size, serdata_from_iox,
#endif
};

// --- sertype operations ---------------------------------------------------------------------

void sertype_free(ddsi_sertype* type) {
    ddsi_sertype_fini(type);
    delete static_cast<RawCdrSertype*>(type);
}

void sertype_zero_samples(const ddsi_sertype* /*type*/, void* /*samples*/, size_t /*count*/) {}

// Samples are empty; nothing reads typed samples of this type.
void sertype_realloc_samples(void** ptrs, const ddsi_sertype* /*type*/, void* /*old*/,
                             size_t /*old_count*/, size_t count) {
    std::fill(ptrs, ptrs + count, nullptr);
}

void sertype_free_samples(const ddsi_sertype* /*type*/, void** /*ptrs*/, size_t /*count*/,
                          dds_free_op_t /*op*/) {}

// Called by Cyclone only for sertypes of equal name and operations.
bool sertype_equal(const ddsi_sertype* a, const ddsi_sertype* b) {
    return static_cast<const RawCdrSertype*>(a)->layout ==
           static_cast<const RawCdrSertype*>(b)->layout;
}

uint32_t sertype_hash(const ddsi_sertype* type) {
    return static_cast<uint32_t>(
        std::hash<const void*>{}(static_cast<const RawCdrSertype*>(type)->layout));
}

// No type identifier, type map or type information: ROS 2's rmw announce none.
const ddsi_sertype_ops kSertypeOps = {
    ddsi_sertype_v0,
    nullptr,
    sertype_free,
    sertype_zero_samples,
    sertype_realloc_samples,
    sertype_free_samples,
    sertype_equal,
    sertype_hash,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

ddsi_sertype* new_raw_cdr_sertype(const std::string& dds_type_name,
                                  const dds_topic_descriptor* layout) {
    auto type = std::make_unique<RawCdrSertype>();
    ddsi_sertype_init_flags(type.get(), dds_type_name.c_str(), &kSertypeOps, &kSerdataOps,
                            DDSI_SERTYPE_FLAG_TOPICKIND_NO_KEY);
    // As rmw_cyclonedds_cpp/src/serdata.cpp (create_sertype): XCDR1 only.
    type->allowed_data_representation = DDS_DATA_REPRESENTATION_FLAG_XCDR1;
    type->layout = layout;
    type->checker.encoding_format = CDR_ENC_FORMAT_PLAIN;
    type->checker.write_encoding_version = CDR_ENC_VERSION_1;
    type->checker.type.size = layout->m_size;
    type->checker.type.align = layout->m_align;
    type->checker.type.ops.nops = layout->m_nops;
    type->checker.type.ops.ops = const_cast<uint32_t*>(layout->m_ops);
    return type.release();
}

ddsi_serdata* raw_cdr_serdata(const ddsi_sertype* type, const std::uint8_t* cdr, std::size_t size) {
    ddsrt_iovec_t iov;
    iov.iov_base = const_cast<std::uint8_t*>(cdr);
    iov.iov_len = static_cast<ddsrt_iov_len_t>(size);
    if (iov.iov_len != size) {
        return nullptr;
    }
    return ddsi_serdata_from_ser_iov(type, SDK_DATA, 1, &iov, size);
}

}  // namespace orvex::dds::detail
