// The ROS 2 CDR encoder and its type information: byte layouts worked out by hand, every field of
// every type decoded by Foxglove's CDR reader (with the ROS 2 Humble definitions of
// @foxglove/rosmsg-msgs-common and with the shipped definitions), and the shipped definitions
// compared with that package's Humble and Jazzy ones.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "allocation_counter.h"
#include "cdr/cdr_messages.h"
#include "cdr/ros2_types.h"
#include "cdr_cases.h"
#include "support/child_process.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using namespace cdr_cases;  // NOLINT(google-build-using-namespace)

// ---------------------------------------------------------------------------------------------
// Byte layouts

struct LayoutCase {
    // expected_hex is the hand-written layout in from_hex form; payload receives the encoder's
    // output.
    const char* name;
    Bytes payload;
    const char* expected_hex;
};

TEST(CdrWriter, LaysOutPayloadsAsWorkedOutByHand) {
    std::vector<LayoutCase> cases;
    // Because each payload starts empty, the size cdr_serialize returns must equal the full length
    // of the vector.
    auto add = [&cases](const char* name, const auto& message, const char* hex) {
        LayoutCase c{name, {}, hex};
        const std::size_t size = cdr_serialize(message, c.payload);
        EXPECT_EQ(size, c.payload.size()) << name;
        cases.push_back(std::move(c));
    };
    msg::UInt8 u8;
    u8.data = 0x2A;
    // One body byte, three bytes of padding announced in the last option byte.
    add("uint8", u8, "00 01 00 03  2a 00 00 00");
    msg::UInt16 u16;
    u16.data = 0x1234;
    // Two body bytes of uint16, so the last option byte announces two bytes of padding.
    add("uint16", u16, "00 01 00 02  34 12 00 00");
    msg::Bool flag;
    flag.data = 2;  // ROS 1 bool is a uint8; CDR (and Cyclone's reader) wants 0 or 1
    add("bool", flag, "00 01 00 03  01 00 00 00");
    msg::Vector3Stamped vector;
    vector.header = make_header(99, 0x01020304, 0x05060708, "");
    vector.vector.x = 1.0;
    vector.vector.y = -2.0;
    vector.vector.z = 0.5;
    // seq dropped; the empty frame_id is a length of 1 and a NUL; the doubles align to 8 counted
    // from the end of the encapsulation header (body offset 16, not 13 or 20).
    add("vector3_stamped", vector,
        "00 01 00 00  04 03 02 01  08 07 06 05  01 00 00 00  00 00 00 00"
        "  00 00 00 00 00 00 f0 3f  00 00 00 00 00 00 00 c0  00 00 00 00 00 00 e0 3f");
    msg::TimeReference reference;
    reference.header = make_header(0, 1, 2, "abc");
    reference.time_ref = make_time(3, 4);
    reference.source = "xy";
    // 31 body bytes, one of padding.
    add("time_reference", reference,
        "00 01 00 01  01 00 00 00  02 00 00 00  04 00 00 00  61 62 63 00"
        "  03 00 00 00  04 00 00 00  03 00 00 00  78 79 00 00");
    msg::DiagnosticArray diagnostics;
    diagnostics.header = make_header(0, 0, 0, "");
    msg::DiagnosticStatus status;
    status.level = -1;  // ROS 1 byte (int8) -1: the octet 0xff
    status.name = "n";
    status.hardware_id = "hw";
    msg::KeyValue pair;
    pair.key = "k";
    status.values.push_back(pair);
    diagnostics.status.push_back(status);
    // level is one byte right after the count; each string's length realigns to 4. 65 body
    // bytes, three of padding.
    add("diagnostic_array", diagnostics,
        "00 01 00 03  00 00 00 00  00 00 00 00  01 00 00 00  00 00 00 00  01 00 00 00"
        "  ff 00 00 00  02 00 00 00  6e 00 00 00  01 00 00 00  00 00 00 00  03 00 00 00"
        "  68 77 00 00  01 00 00 00  02 00 00 00  6b 00 00 00  01 00 00 00  00 00 00 00");
    // from_hex ignores the spacing, so the layout strings may be grouped freely for reading.
    for (const auto& c : cases) {
        EXPECT_EQ(c.payload, from_hex(c.expected_hex)) << c.name;
    }
}

// Prefixes of 0 to 7 bytes cover every remainder modulo 8, so the test would catch doubles being
// aligned from the start of the vector instead of from the payload; the returned size never
// includes the prefix.
TEST(CdrWriter, AppendsAfterExistingBytesWithAlignmentCountedFromThePayload) {
    msg::PointStamped point;
    point.header = make_header(1, 2, 3, "map_enu");
    point.point.x = 4.0;
    Bytes alone;
    const std::size_t size = cdr_serialize(point, alone);
    for (std::size_t prefix_size = 0; prefix_size < 8; ++prefix_size) {
        Bytes out(prefix_size, 0xEE);
        EXPECT_EQ(cdr_serialize(point, out), size);
        ASSERT_EQ(out.size(), prefix_size + size);
        // The bytes already in the vector must be left untouched.
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(prefix_size)),
                  Bytes(prefix_size, 0xEE));
        EXPECT_EQ(Bytes(out.begin() + static_cast<long>(prefix_size), out.end()), alone)
            << "after " << prefix_size << " bytes";
    }
}

// Octets take no alignment: they follow a single byte at once, and the next value realigns.
TEST(CdrWriter, WritesOctetsAsTheyAreWithoutAlignment) {
    const std::uint8_t three[] = {0x01, 0x02, 0x03};
    const std::uint8_t five[] = {0x10, 0x20, 0x30, 0x40, 0x50};
    Bytes out;
    CdrWriter writer(out);
    writer.write_u8(0xAA);
    writer.write_octets(three, sizeof three);
    // A null pointer with a size of zero adds no bytes.
    writer.write_octets(nullptr, 0);
    // The u16 lands at body offset 4, already a multiple of 2, so no gap is inserted; the five
    // octets then follow at offset 6 with no alignment of their own.
    writer.write_u16(0x1234);
    writer.write_octets(five, sizeof five);
    // finish appends the padding and fills in the option byte, and returns the payload size, so it
    // is the last call on the writer.
    const std::size_t size = writer.finish();
    EXPECT_EQ(size, out.size());
    // 11 body bytes, one of padding.
    EXPECT_EQ(out, from_hex("00 01 00 01  aa 01 02 03  34 12 10 20  30 40 50 00"));
}

TEST(CdrWriter, RefusesStringsLongerThanCdrCanCount) {
    // 2^32 - 1 bytes plus the NUL would not fit the uint32 length; allocating that much is not
    // needed to check the guard, a view of that size is enough.
    const char byte = 'x';
    const std::string_view huge(&byte, 0xFFFFFFFFu);  // NOLINT(bugprone-string-constructor)
    Bytes out;
    CdrWriter writer(out);
    EXPECT_THROW(writer.write_string(huge), std::length_error);
}

// Each case's type pointer is mapped back to its enum by address; the TransformStamped case maps
// to TFMessage and adds nothing new, so every enum value needs a case of its own.
TEST(CdrSerialize, CoversEveryType) {
    std::set<Ros2Type> covered;
    for (const auto& c : decode_cases()) {
        for (Ros2Type type : all_ros2_types()) {
            if (&ros2_type_info(type) == c.type) {
                covered.insert(type);
            }
        }
    }
    EXPECT_EQ(covered.size(), kRos2TypeCount);
}

TEST(CdrSerialize, AllocatesNothingIntoAReusedVector) {
    // Each overload once to size the vector, then again into the cleared vector.
    auto check = [](const char* name, const auto& message) {
        Bytes out;
        cdr_serialize(message, out);
        // clear keeps the capacity reached by the first run, so the counted runs only reuse
        // memory.
        out.clear();
        test::start_counting_allocations();
        // Three runs would also catch growth that appears only on a later run.
        for (int i = 0; i < 3; ++i) {
            out.clear();
            cdr_serialize(message, out);
        }
        EXPECT_EQ(test::stop_counting_allocations(), 0U) << name;
    };
    msg::NavSatFix fix;
    fix.header.frame_id = "gnss";
    check("nav_sat_fix", fix);
    msg::Odometry odom;
    odom.child_frame_id = "base_link";
    check("odometry", odom);
    msg::TFMessage tf;
    tf.transforms.push_back(make_transform("map", "base_link", 1, 2.0));
    check("tf_message", tf);
    check("transform_stamped", make_transform("map", "base_link", 1, 2.0));
    msg::CappedPath capped{make_header(1, 2, 3, "map"), msg::PathPoses("map", 2)};
    for (int i = 0; i < 3; ++i) {
        capped.poses.push_back(make_time(i, 0), make_pose(i, i, i, 1.0));
    }
    check("capped_path", capped);
    msg::DiagnosticArray diagnostics;
    // Default-constructed statuses with empty strings, one of them holding two key-value pairs,
    // still go through every string and sequence writer.
    diagnostics.status.resize(2);
    diagnostics.status[1].values.resize(2);
    diagnostics.status[1].values[0].key = "key";
    check("diagnostic_array", diagnostics);
    msg::UInt8 u8;
    check("uint8", u8);
    msg::Imu imu;
    check("imu", imu);
}

// ---------------------------------------------------------------------------------------------
// Running the JavaScript readers

#ifndef ORVEX_NODE_EXECUTABLE
#define ORVEX_NODE_EXECUTABLE ""
#endif

// Empty when node was not found when configuring, in which case the tests that need it skip;
// ORVEX_CDR_TEST_DIR has no fallback, so the build has to define it.
const char* const kNode = ORVEX_NODE_EXECUTABLE;
const char* const kScriptDir = ORVEX_CDR_TEST_DIR;

// A fresh folder, removed with what it holds when the object goes.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the trailing XXXXXX in place, which is why it is given the string's own
        // writable buffer.
        std::string pattern = (fs::temp_directory_path() / "orvex_cdr_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        // Errors are swallowed so the destructor never throws while a test is unwinding.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Copying and moving are deleted so that only one object ever removes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    TempDir(TempDir&&) = delete;
    TempDir& operator=(TempDir&&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void write_file(const fs::path& file, const void* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // As a gtest ASSERT inside a void helper, a failure returns from this function only; the
    // calling test carries on.
    ASSERT_TRUE(out.good()) << file;
}

// Runs `node script dir`, without a shell.
test::ProgramRun run_node(const std::string& script, const fs::path& dir) {
    // The first element of the list is argv[0]; the script path is kScriptDir joined with the file
    // name, and the work folder is its only argument.
    return test::run_program(kNode, {"node", std::string(kScriptDir) + "/" + script, dir.string()});
}

std::string file_stem(const Ros2TypeInfo& type) {
    // Slashes become underscores so the type name can serve as a file name: "std_msgs/msg/UInt8"
    // becomes "std_msgs_msg_UInt8".
    std::string stem(type.name);
    for (char& c : stem) {
        if (c == '/') {
            c = '_';
        }
    }
    return stem;
}

// The definitions, one file per type, and their list, as the scripts read them.
void write_definitions(const fs::path& dir) {
    // Each line of definitions.tsv is the type name, a tab and the .msg file name that write_file
    // puts next to it.
    std::ofstream list(dir / "definitions.tsv");
    for (Ros2Type type : all_ros2_types()) {
        const Ros2TypeInfo& info = ros2_type_info(type);
        const std::string file = file_stem(info) + ".msg";
        write_file(dir / file, info.definition.data(), info.definition.size());
        list << info.name << '\t' << file << '\n';
    }
}

// JSON.stringify of a string, as the script prints it.
std::string json_quote(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\b':
                quoted += "\\b";
                break;
            case '\f':
                quoted += "\\f";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    quoted += escaped;
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

// JavaScript prints NaN and the infinities as words, which strtod would not read the same way, so
// they are matched first.
double parse_js_number(const std::string& text) {
    if (text == "NaN") {
        return kNaN;
    }
    if (text == "Infinity") {
        return kInf;
    }
    if (text == "-Infinity") {
        return -kInf;
    }
    return std::strtod(text.c_str(), nullptr);  // "-0" parses as -0.0
}

// Empty when the decoded text is the expected value; else what differs.
std::string compare(const Value& expected, const std::string& actual) {
    // Integers must match their decimal text exactly, so 65535 printed as 65535.0 would fail.
    if (const auto* i = std::get_if<std::int64_t>(&expected)) {
        return std::to_string(*i) == actual ? "" : "expected " + std::to_string(*i);
    }
    if (const auto* d = std::get_if<double>(&expected)) {
        const double decoded = parse_js_number(actual);
        // NaN equals NaN, and equal values must also share their sign bit, so -0.0 and 0.0 count
        // as different; %.17g prints the expected double with enough digits to tell neighbouring
        // values apart.
        const bool same = (std::isnan(*d) && std::isnan(decoded)) ||
                          (*d == decoded && std::signbit(*d) == std::signbit(decoded));
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", *d);
        return same ? "" : std::string("expected ") + text;
    }
    if (const auto* s = std::get_if<std::string>(&expected)) {
        // Strings are compared as the JSON text the script prints, so escapes and non-ASCII bytes
        // have to match exactly.
        return json_quote(*s) == actual ? "" : "expected " + json_quote(*s);
    }
    const bool b = std::get<bool>(expected);
    return (b ? "true" : "false") == actual ? ""
                                            : std::string("expected ") + (b ? "true" : "false");
}

TEST(CdrSerialize, FoxgloveReaderDecodesEveryFieldWithBothDefinitions) {
    if (std::string(kNode).empty()) {
        GTEST_SKIP() << "node not found at configure time: the ROS 2 decoding checks need it";
    }
    const std::vector<DecodeCase> cases = decode_cases();
    TempDir dir;
    write_definitions(dir.path());
    {
        std::ofstream manifest(dir.path() / "manifest.tsv");
        for (const auto& c : cases) {
            const std::string file = c.name + ".cdr";
            write_file(dir.path() / file, c.payload.data(), c.payload.size());
            // The manifest columns are case name, ROS 2 type name, payload file and definition
            // file.
            manifest << c.name << '\t' << c.type->name << '\t' << file << '\t' << file_stem(*c.type)
                     << ".msg\n";
        }
    }
    const test::ProgramRun run = run_node("decode_cdr.js", dir.path());
    ASSERT_TRUE(run.exited && run.exit_status == 0) << run.out << run.err;

    // case -> source -> path -> value
    std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> decoded;
    std::istringstream lines(run.out);
    std::string line;
    // Each output line is case, source, path and value, separated by tabs; the value is the rest
    // of the line, and a line with fewer than three tabs fails the test.
    while (std::getline(lines, line)) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (int i = 0; i < 3; ++i) {
            const std::size_t tab = line.find('\t', start);
            ASSERT_NE(tab, std::string::npos) << line;
            parts.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        decoded[parts[0]][parts[1]][parts[2]] = line.substr(start);
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The padding announced in the last option byte closes the payload: zeros, 0 to 3 of
        // them, to a multiple of 4.
        const std::size_t padding = c.payload[3];
        // The 4-byte encapsulation header plus the announced padding is the smallest possible
        // payload.
        ASSERT_GE(c.payload.size(), kCdrHeaderSize + padding);
        // The first three bytes are fixed; only the fourth varies, holding the padding count.
        EXPECT_EQ(Bytes(c.payload.begin(), c.payload.begin() + 3), from_hex("00 01 00"));
        EXPECT_LT(padding, 4U);
        EXPECT_EQ(c.payload.size() % 4, 0U);
        EXPECT_EQ(Bytes(c.payload.end() - static_cast<long>(padding), c.payload.end()),
                  Bytes(padding, 0));
        // The script decodes each payload twice, once per definition set, and labels each line
        // with one of these two names.
        for (const char* source : {"humble", "shipped"}) {
            SCOPED_TRACE(source);
            // Taken by copy so that matched entries can be erased without changing the decoded
            // map.
            auto values = decoded[c.name][source];
            ASSERT_EQ(values.count("#error"), 0U) << values["#error"];
            // The reader stops exactly where the padding starts.
            EXPECT_EQ(values["#decoded_bytes"], std::to_string(c.payload.size() - padding));
            values.erase("#decoded_bytes");
            // Each expected path is erased once it is matched, so whatever remains afterwards is a
            // field the reader produced that the expectations lack.
            for (const auto& [path, expected] : c.expected) {
                const auto found = values.find(path);
                if (found == values.end()) {
                    ADD_FAILURE() << path << " not decoded";
                    continue;
                }
                const std::string difference = compare(expected, found->second);
                EXPECT_EQ(difference, "") << path << " decoded as " << found->second;
                values.erase(found);
            }
            for (const auto& [path, value] : values) {
                ADD_FAILURE() << "decoded " << path << " = " << value << ", not in the source";
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// /path from the pose stage's ring

TEST(CdrPath, CappedPathEncodesAsThePathOfItsPoses) {
    // Capacities of 0, 1 and 3, each with 0 to 5 poses pushed, cover empty, partly filled, full
    // and wrapped rings.
    for (std::size_t capacity : {0, 1, 3}) {
        msg::CappedPath capped{make_header(4, 5, 6, "map_enu"),
                               msg::PathPoses("map_enu", capacity)};
        for (int count = 0; count < 6; ++count) {
            msg::Path path;
            path.header = capped.header;
            // The ring's poses are copied in index order into a plain Path, whose encoding the
            // ring's own encoding must equal byte for byte.
            for (std::size_t i = 0; i < capped.poses.size(); ++i) {
                path.poses.push_back(capped.poses[i]);
            }
            Bytes from_ring;
            Bytes from_messages;
            cdr_serialize(capped, from_ring);
            cdr_serialize(path, from_messages);
            EXPECT_EQ(from_ring, from_messages) << "capacity " << capacity << ", " << count;
            capped.poses.push_back(make_time(10 + count, count), make_pose(count, -count, 1, 1));
        }
    }
    // Both types resolve to the same type information object, so a CappedPath is published as
    // nav_msgs/msg/Path.
    EXPECT_EQ(&ros2_type_info<msg::CappedPath>(), &ros2_type_info<msg::Path>());
}

// ---------------------------------------------------------------------------------------------
// Type names and definitions

TEST(Ros2Types, NamesOfEveryType) {
    struct Case {
        Ros2Type type;
        const char* name;
        const char* dds_name;
    };
    const Case cases[] = {
        {Ros2Type::kUInt8, "std_msgs/msg/UInt8", "std_msgs::msg::dds_::UInt8_"},
        {Ros2Type::kUInt16, "std_msgs/msg/UInt16", "std_msgs::msg::dds_::UInt16_"},
        {Ros2Type::kBool, "std_msgs/msg/Bool", "std_msgs::msg::dds_::Bool_"},
        {Ros2Type::kPointStamped, "geometry_msgs/msg/PointStamped",
         "geometry_msgs::msg::dds_::PointStamped_"},
        {Ros2Type::kVector3Stamped, "geometry_msgs/msg/Vector3Stamped",
         "geometry_msgs::msg::dds_::Vector3Stamped_"},
        {Ros2Type::kTimeReference, "sensor_msgs/msg/TimeReference",
         "sensor_msgs::msg::dds_::TimeReference_"},
        {Ros2Type::kNavSatFix, "sensor_msgs/msg/NavSatFix", "sensor_msgs::msg::dds_::NavSatFix_"},
        {Ros2Type::kImu, "sensor_msgs/msg/Imu", "sensor_msgs::msg::dds_::Imu_"},
        {Ros2Type::kPoseWithCovarianceStamped, "geometry_msgs/msg/PoseWithCovarianceStamped",
         "geometry_msgs::msg::dds_::PoseWithCovarianceStamped_"},
        {Ros2Type::kOdometry, "nav_msgs/msg/Odometry", "nav_msgs::msg::dds_::Odometry_"},
        {Ros2Type::kPath, "nav_msgs/msg/Path", "nav_msgs::msg::dds_::Path_"},
        {Ros2Type::kTfMessage, "tf2_msgs/msg/TFMessage", "tf2_msgs::msg::dds_::TFMessage_"},
        {Ros2Type::kDiagnosticArray, "diagnostic_msgs/msg/DiagnosticArray",
         "diagnostic_msgs::msg::dds_::DiagnosticArray_"},
    };
    // The table has to list every type, so a type added to the enum without a row here fails the
    // test.
    ASSERT_EQ(std::size(cases), kRos2TypeCount);
    for (const auto& c : cases) {
        EXPECT_EQ(ros2_type_info(c.type).name, c.name);
        EXPECT_EQ(ros2_type_info(c.type).dds_name, c.dds_name);
    }
    // TransformStamped has no type of its own; it is published under the TFMessage name.
    EXPECT_EQ(ros2_type_info<msg::TransformStamped>().name, "tf2_msgs/msg/TFMessage");
}

// The full text as rosbag2 puts it together, from the .msg files in the order worked out by hand
// from their field lines: dependencies sorted by name, each followed at once by its own.
TEST(Ros2Types, DefinitionsAreTheMsgFilesInRosbag2Order) {
    struct Case {
        Ros2Type type;
        std::string root;
        std::vector<std::string> dependencies;
    };
    const Case cases[] = {
        {Ros2Type::kUInt8, "std_msgs/UInt8", {}},
        {Ros2Type::kNavSatFix,
         "sensor_msgs/NavSatFix",
         {"sensor_msgs/NavSatStatus", "std_msgs/Header", "builtin_interfaces/Time"}},
        {Ros2Type::kOdometry,
         "nav_msgs/Odometry",
         {"geometry_msgs/PoseWithCovariance", "geometry_msgs/Pose", "geometry_msgs/Point",
          "geometry_msgs/Quaternion", "geometry_msgs/TwistWithCovariance", "geometry_msgs/Twist",
          "geometry_msgs/Vector3", "std_msgs/Header", "builtin_interfaces/Time"}},
        {Ros2Type::kTfMessage,
         "tf2_msgs/TFMessage",
         {"geometry_msgs/TransformStamped", "geometry_msgs/Transform", "geometry_msgs/Quaternion",
          "geometry_msgs/Vector3", "std_msgs/Header", "builtin_interfaces/Time"}},
        {Ros2Type::kDiagnosticArray,
         "diagnostic_msgs/DiagnosticArray",
         {"diagnostic_msgs/DiagnosticStatus", "diagnostic_msgs/KeyValue", "std_msgs/Header",
          "builtin_interfaces/Time"}},
        {Ros2Type::kTimeReference,
         "sensor_msgs/TimeReference",
         {"builtin_interfaces/Time", "std_msgs/Header"}},
    };
    for (const auto& c : cases) {
        // Each expected definition is the root's .msg text, then for each dependency a newline, a
        // line of 80 '=', "MSG: " with the dependency name, and that dependency's text.
        std::string expected(ros2_msg_file(c.root));
        ASSERT_FALSE(expected.empty()) << c.root;
        for (const auto& dependency : c.dependencies) {
            ASSERT_FALSE(ros2_msg_file(dependency).empty()) << dependency;
            expected += "\n" + std::string(80, '=') + "\nMSG: " + dependency + "\n";
            expected += ros2_msg_file(dependency);
        }
        EXPECT_EQ(ros2_type_info(c.type).definition, expected) << c.root;
    }
    // The Humble text, not a later one: Humble's Time comment has the "10e9" typo.
    EXPECT_NE(ros2_msg_file("builtin_interfaces/Time").find("range [0, 10e9)."),
              std::string_view::npos);
    // An unknown name yields an empty text, which is why the loop above asserts that each file is
    // non-empty.
    EXPECT_TRUE(ros2_msg_file("sensor_msgs/Nothing").empty());
}

TEST(Ros2Types, DefinitionsMatchTheHumbleAndJazzyDefinitionsOfFoxglovesPackage) {
    if (std::string(kNode).empty()) {
        GTEST_SKIP() << "node not found at configure time: the definition checks need it";
    }
    TempDir dir;
    write_definitions(dir.path());
    const test::ProgramRun run = run_node("check_definitions.js", dir.path());
    EXPECT_TRUE(run.exited && run.exit_status == 0) << run.out << run.err;
    // Nothing vacuous: every root type was compared for both distributions.
    for (Ros2Type type : all_ros2_types()) {
        std::string root(ros2_type_info(type).name);
        // The ROS 2 name loses its "/msg/" segment to match the script's naming:
        // "std_msgs/msg/UInt8" becomes "std_msgs/UInt8".
        root.replace(root.find("/msg/"), 5, "/");
        for (const char* distro : {"humble", "jazzy"}) {
            std::string line = "ok ";
            // The expected line reads, for example, "ok humble std_msgs/UInt8 (in
            // std_msgs/UInt8)".
            line.append(distro).append(" ").append(root).append(" (in ").append(root) += ')';
            EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
        }
    }
}

}  // namespace
}  // namespace orvex
