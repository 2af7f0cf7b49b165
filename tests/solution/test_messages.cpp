// Building the messages of one solution, without a master: the standard messages, the call
// context and the pose stage (pose, tf, path, odometry).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "solution/pose_stage.h"
#include "solution/solution_messages.h"
#include "ubx/ubx_encoder.h"

namespace orvex {
namespace {

// These values stand for absent or non-finite data. kPi turns the degree expectations into
// radians.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;

// EXPECT_DOUBLE_EQ allows a few ULPs, so a copied or exactly computed value must match.
void expect_point(const msg::Point& p, double x, double y, double z) {
    EXPECT_DOUBLE_EQ(p.x, x);
    EXPECT_DOUBLE_EQ(p.y, y);
    EXPECT_DOUBLE_EQ(p.z, z);
}

// A tolerance of 0 demands an exact copy, with no conversion on the way.
void expect_vector(const msg::Vector3& v, double x, double y, double z, double tolerance = 1e-12) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// Heading 90 faces east, the record is level and it moves at 1 m/s north. NED position (10, 20,
// -5) becomes ENU (20, 10, 5). The deviations differ per axis (north 1, east 2, down 3; heading 1,
// pitch 2, roll 3), so a swapped axis shows in the covariance.
SolutionRecord level_record() {
    SolutionRecord r;
    r.tow = 100.5;
    r.pos = {10.0, 20.0, -5.0};
    r.pos_stddev = {1.0, 2.0, 3.0};
    r.vel = {1.0, 0.0, 0.0};
    r.att_euler = {90.0, 0.0, 0.0};
    r.att_euler_stddev = {1.0, 2.0, 3.0};
    return r;
}

// Checks each field of StandardMessages against the record. vel, acc and the stddev points are
// copied as given, while att_euler and its deviations are turned from degrees to radians. The
// stamp has nonzero nanoseconds so a dropped fraction would show.
TEST(StandardMessages, EveryFieldFrameAndConversion) {
    const SolutionRecord r = make_distinct_record();
    const msg::Time now(1700000000, 123);
    const CallContext c = make_call_context(r, false, now);
    StandardMessages m;
    build_standard_messages(r, c, m);

    EXPECT_EQ(m.id.data, r.id);
    EXPECT_EQ(m.week.data, r.week);
    EXPECT_EQ(m.pos.header.frame_id, "map");
    expect_point(m.pos.point, r.pos[0], r.pos[1], r.pos[2]);
    EXPECT_EQ(m.pos_llh.header.frame_id, "world");
    expect_point(m.pos_llh.point, r.pos_llh[0], r.pos_llh[1], r.pos_llh[2]);
    EXPECT_EQ(m.pos_xyz.header.frame_id, "world");
    expect_point(m.pos_xyz.point, r.pos_xyz[0], r.pos_xyz[1], r.pos_xyz[2]);
    EXPECT_EQ(m.tow.header.frame_id, "");
    EXPECT_EQ(m.tow.header.stamp, now);
    EXPECT_EQ(m.tow.source, "orvex tow");
    // The time of week travels as time_ref, to within a nanosecond.
    EXPECT_NEAR(m.tow.time_ref.to_sec(), r.tow, 1e-9);
    EXPECT_EQ(m.att_euler.header.frame_id, "world");
    expect_point(m.att_euler.point, r.att_euler[0] * kPi / 180, r.att_euler[1] * kPi / 180,
                 r.att_euler[2] * kPi / 180);
    // Status word bits 9-10 give the attitude state, bits 11-12 the RTK state, and bit 6 whether
    // the IMU is calibrated.
    EXPECT_EQ(m.att_state.data, (r.status_word >> 9) & 3);
    EXPECT_EQ(m.rtk_state.data, (r.status_word >> 11) & 3);
    EXPECT_EQ(m.num_sats.data, r.num_sats);
    EXPECT_EQ(m.imu_calibrated.data, ((r.status_word >> 6) & 1) == 1);
    EXPECT_EQ(m.vel.header.frame_id, "map");
    expect_vector(m.vel.vector, r.vel[0], r.vel[1], r.vel[2], 0);
    EXPECT_EQ(m.acc.header.frame_id, "base_link");
    expect_vector(m.acc.vector, r.acc[0], r.acc[1], r.acc[2], 0);
    EXPECT_EQ(m.pos_stddev.header.frame_id, "map");
    expect_point(m.pos_stddev.point, r.pos_stddev[0], r.pos_stddev[1], r.pos_stddev[2]);
    EXPECT_EQ(m.vel_stddev.header.frame_id, "map");
    expect_point(m.vel_stddev.point, r.vel_stddev[0], r.vel_stddev[1], r.vel_stddev[2]);
    EXPECT_EQ(m.att_euler_stddev.header.frame_id, "world");
    expect_point(m.att_euler_stddev.point, r.att_euler_stddev[0] * kPi / 180,
                 r.att_euler_stddev[1] * kPi / 180, r.att_euler_stddev[2] * kPi / 180);
    EXPECT_EQ(m.accuracy.header.frame_id, "map");
    EXPECT_DOUBLE_EQ(m.accuracy.point.x, r.accuracy);
    // Accuracy fills only x; y and z are NaN.
    EXPECT_TRUE(std::isnan(m.accuracy.point.y));
    EXPECT_TRUE(std::isnan(m.accuracy.point.z));
    EXPECT_EQ(m.ang_rate.header.frame_id, "map");
    EXPECT_TRUE(std::isnan(m.ang_rate.vector.x));  // the record carries no rate block
    EXPECT_EQ(m.pos_reference_station.header.frame_id, "world");
    EXPECT_TRUE(std::isnan(m.pos_reference_station.point.x));
    // Every header checked carries the call's stamp (now, since the original-time flag is false)
    // and seq 0.
    for (const msg::Header* h : {&m.pos.header, &m.vel.header, &m.accuracy.header}) {
        EXPECT_EQ(h->stamp, now);
        EXPECT_EQ(h->seq, 0U);
    }
}

TEST(StandardMessages, StatusBitsAndRates) {
    SolutionRecord r;
    // Bit 6 is set, the attitude field is 2 and the RTK field is 3. The bits of 0x8001 (0 and 15)
    // lie outside all three fields and must not change them.
    r.status_word = (1U << 6) | (2U << 9) | (3U << 11) | 0x8001U;  // other bits ignored
    r.rate_block = {180.0, -90.0, 45.0, 1.0, 2.0, 3.0};
    StandardMessages m;
    build_standard_messages(r, make_call_context(r, false, msg::Time(1, 0)), m);
    EXPECT_TRUE(m.imu_calibrated.data);
    EXPECT_EQ(m.att_state.data, 2);
    EXPECT_EQ(m.rtk_state.data, 3);
    // Only the first three rate entries feed ang_rate, turned from degrees to radians: 180 becomes
    // pi, -90 becomes -pi/2 and 45 becomes pi/4.
    expect_vector(m.ang_rate.vector, kPi, -kPi / 2, kPi / 4);
}

// The flag picks the main stamp. With false, stamp is now and stamp_tow holds the time of week.
// With true, stamp is the time of week and stamp_now keeps now. A tow of 12.25 becomes 12 s and
// 250000000 ns.
TEST(CallContext, TimeOfWeekAndStamps) {
    SolutionRecord r;
    r.tow = 12.25;
    const msg::Time now(1700000000, 0);
    const CallContext host = make_call_context(r, false, now);
    EXPECT_EQ(host.stamp, now);
    EXPECT_EQ(host.stamp_tow, msg::Time(12, 250000000));
    const CallContext original = make_call_context(r, true, now);
    EXPECT_EQ(original.stamp, msg::Time(12, 250000000));
    EXPECT_EQ(original.stamp_now, now);

    struct Case {
        double tow;
        bool valid;
    };
    // The valid range runs from 0 through 4294967295 (2^32 - 1). Negative values, 4294967296 and
    // non-finite values are rejected.
    const std::vector<Case> cases = {
        {0.0, true},     {604799.999, true}, {4294967295.0, true},
        {-0.001, false}, {-1e300, false},    {4294967296.0, false},
        {kNaN, false},   {kInf, false},      {-kInf, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tow_is_valid(c.tow), c.valid) << c.tow;
        // Only valid tows are turned into a stamp with the flag set.
        if (c.valid) {
            r.tow = c.tow;
            EXPECT_NO_THROW(make_call_context(r, true, now)) << c.tow;
        }
    }
}

// Each case spoils one component of one group, and only that group's flag must drop. Filling the
// rate block with NaN is what clears rate_ok.
TEST(CallContext, ValidityFlags) {
    struct Case {
        const char* name;
        void (*spoil)(SolutionRecord&);
        bool pos_ok, att_ok, pos_sd_ok, att_sd_ok, rate_ok;
    };
    const std::vector<Case> cases = {
        {"all finite", [](SolutionRecord&) {}, true, true, true, true, true},
        {"pos NaN", [](SolutionRecord& r) { r.pos[2] = kNaN; }, false, true, true, true, true},
        {"roll inf", [](SolutionRecord& r) { r.att_euler[2] = kInf; }, true, false, true, true,
         true},
        {"pos sd NaN", [](SolutionRecord& r) { r.pos_stddev[0] = kNaN; }, true, true, false, true,
         true},
        {"att sd -inf", [](SolutionRecord& r) { r.att_euler_stddev[1] = -kInf; }, true, true, true,
         false, true},
        {"no rate block", [](SolutionRecord& r) { r.rate_block.fill(kNaN); }, true, true, true,
         true, false},
    };
    for (const auto& c : cases) {
        SolutionRecord r = level_record();
        // A finite rate block makes rate_ok true in the base case, so only the spoil step changes
        // it.
        r.rate_block = {1, 2, 3, 4, 5, 6};
        c.spoil(r);
        const CallContext ctx = make_call_context(r, false, msg::Time(1, 0));
        EXPECT_EQ(ctx.pos_ok, c.pos_ok) << c.name;
        EXPECT_EQ(ctx.att_ok, c.att_ok) << c.name;
        EXPECT_EQ(ctx.pos_sd_ok, c.pos_sd_ok) << c.name;
        EXPECT_EQ(ctx.att_sd_ok, c.att_sd_ok) << c.name;
        EXPECT_EQ(ctx.rate_ok, c.rate_ok) << c.name;
    }
}

// Holds the stage outputs together with everything process() wrote to the console stream for that
// call.
struct StageRun {
    PoseOutputs out;
    std::string console;
};

// Each call gets fresh outputs and console, stamped 5 s with the flag false. The stage itself is
// reused by the caller, so its stored initial position and path carry over between calls.
StageRun run_stage(PoseStage& stage, const SolutionRecord& r) {
    StageRun run;
    std::ostringstream console;
    stage.process(r, make_call_context(r, false, msg::Time(5, 0)), run.out, console);
    run.console = console.str();
    return run;
}

// Covariance is 6 x 6 and row-major, so the diagonal sits at indices 0, 7, 14, 21, 28 and 35. The
// position variances are east 2^2 = 4, north 1 and up 9. The rotation block runs roll, pitch,
// heading in radians squared, the reverse of att_euler_stddev's order. i % 7 == 0 selects exactly
// the diagonal.
TEST(PoseStage, PoseCovarianceAndTransform) {
    Settings s;
    s.enable_pose = true;
    s.publish_to_tf = true;
    s.pose_enu_frame = "odom_enu";
    s.published_frame = "vehicle";
    PoseStage stage(s);
    const StageRun run = run_stage(stage, level_record());

    ASSERT_TRUE(run.out.has_pose);
    const auto& pose = run.out.pose;
    EXPECT_EQ(pose.header.frame_id, "odom_enu");
    expect_point(pose.pose.pose.position, 20.0, 10.0, 5.0);
    EXPECT_NEAR(pose.pose.pose.orientation.w, 1.0, 1e-12);  // heading 90: facing east
    const auto& cov = pose.pose.covariance;
    EXPECT_DOUBLE_EQ(cov[0], 4.0);  // east
    EXPECT_DOUBLE_EQ(cov[7], 1.0);  // north
    EXPECT_DOUBLE_EQ(cov[14], 9.0);
    EXPECT_DOUBLE_EQ(cov[21], std::pow(3 * kPi / 180, 2));  // roll
    EXPECT_DOUBLE_EQ(cov[28], std::pow(2 * kPi / 180, 2));  // pitch
    EXPECT_DOUBLE_EQ(cov[35], std::pow(1 * kPi / 180, 2));  // heading
    double off_diagonal = 0;
    for (int i = 0; i < 36; ++i) {
        if (i % 7 != 0) {
            off_diagonal += std::abs(cov[i]);
        }
    }
    EXPECT_EQ(off_diagonal, 0.0);
    // Nothing is printed because remove_pos_offset is off.
    EXPECT_TRUE(run.console.empty());

    // The transform goes from pose_enu_frame to published_frame, with the same ENU translation as
    // the pose.
    ASSERT_TRUE(run.out.has_transform);
    EXPECT_EQ(run.out.transform.header.frame_id, "odom_enu");
    EXPECT_EQ(run.out.transform.child_frame_id, "vehicle");
    expect_vector(run.out.transform.transform.translation, 20.0, 10.0, 5.0);
    EXPECT_FALSE(run.out.has_odom);  // not asked for
}

// One stage serves both records. A NaN position suppresses pose, transform, odometry and path, and
// stores no initial position even though offset removal is on.
TEST(PoseStage, GatingOnNonFiniteValues) {
    Settings s;
    s.enable_pose = true;
    s.enable_odom = true;
    s.publish_path = true;
    s.remove_pos_offset = true;
    PoseStage stage(s);

    SolutionRecord no_position = level_record();
    no_position.pos[1] = kNaN;
    StageRun run = run_stage(stage, no_position);
    EXPECT_FALSE(run.out.has_pose);
    EXPECT_FALSE(run.out.has_transform);
    EXPECT_FALSE(run.out.has_odom);
    EXPECT_FALSE(stage.initial_position_set());
    EXPECT_TRUE(stage.path().poses.empty());

    SolutionRecord no_attitude = level_record();
    no_attitude.att_euler[0] = kNaN;
    no_attitude.pos_stddev[0] = kInf;
    // A NaN heading still publishes the pose, but with no transform or odometry. An infinite
    // position deviation zeroes cov[0] while the attitude variances stay, and the pose is added to
    // the path.
    run = run_stage(stage, no_attitude);
    ASSERT_TRUE(run.out.has_pose);  // published with a NaN orientation
    EXPECT_TRUE(std::isnan(run.out.pose.pose.pose.orientation.w));
    EXPECT_EQ(run.out.pose.pose.covariance[0], 0.0);  // position deviations not finite
    EXPECT_GT(run.out.pose.pose.covariance[21], 0.0);
    EXPECT_FALSE(run.out.has_transform);
    EXPECT_FALSE(run.out.has_odom);
    EXPECT_EQ(stage.path().poses.size(), 1U);
}

TEST(PoseStage, RemovePositionOffsetPrintsOnce) {
    Settings s;
    s.enable_pose = true;
    s.remove_pos_offset = true;
    PoseStage stage(s);
    // The first valid position, ENU (20, 10, 5), is stored and subtracted, putting the pose at the
    // origin. The two lines are printed only on this call.
    StageRun first = run_stage(stage, level_record());
    expect_point(first.out.pose.pose.pose.position, 0, 0, 0);
    EXPECT_EQ(first.console,
              "Initial position set (ENU in m): 20, 10, 5\n"
              "Removing offset from position (pose_enu): enabled\n");

    SolutionRecord moved = level_record();
    moved.pos = {11.0, 22.5, -4.0};
    const StageRun second = run_stage(stage, moved);
    // NED (11, 22.5, -4) becomes ENU (22.5, 11, 4); minus (20, 10, 5) that gives (2.5, 1, -1).
    expect_point(second.out.pose.pose.pose.position, 2.5, 1.0, -1.0);
    EXPECT_TRUE(second.console.empty());

    // Without the option the first position is still stored, silently, and not removed.
    Settings plain;
    plain.enable_pose = true;
    PoseStage kept(plain);
    const StageRun run = run_stage(kept, level_record());
    EXPECT_TRUE(kept.initial_position_set());
    EXPECT_TRUE(run.console.empty());
    expect_point(run.out.pose.pose.pose.position, 20, 10, 5);
}

TEST(PoseStage, PathGrowsAndIsCapped) {
    struct Case {
        int cap;
        int solutions;
        std::size_t expected_size;
    };
    // A cap of 0 keeps all 25 poses. A cap of 10 keeps the last 10, so the front has y = 15 and
    // the back y = 24. A cap above the count keeps everything.
    for (const Case c : {Case{0, 25, 25}, Case{10, 25, 10}, Case{1, 3, 1}, Case{30, 25, 25}}) {
        Settings s;
        s.publish_path = true;
        s.path_max_length = c.cap;
        PoseStage stage(s);
        for (int i = 0; i < c.solutions; ++i) {
            SolutionRecord r = level_record();
            // NED north i becomes ENU y i, so y tells which solution a pose came from.
            r.pos = {static_cast<double>(i), 0.0, 0.0};
            run_stage(stage, r);
        }
        const auto& poses = stage.path().poses;
        ASSERT_EQ(poses.size(), c.expected_size) << "cap " << c.cap;
        // Oldest dropped first: the path ends with the newest pose and is in order.
        EXPECT_EQ(poses.back().pose.position.y, c.solutions - 1);
        EXPECT_EQ(poses.front().pose.position.y,
                  static_cast<double>(c.solutions - static_cast<int>(c.expected_size)));
        EXPECT_EQ(stage.path().header.frame_id, "map");
        EXPECT_EQ(poses.back().header.frame_id, "map");
    }
}

// Facing east, a 1 m/s north velocity lies along body left, giving (0, 1, 0). A rate of 10 deg/s
// about down is -10 deg/s about body up. The child frame is base_link even though published_frame
// is vehicle.
TEST(PoseStage, OdometryTwistInTheBodyFrame) {
    Settings s;
    s.enable_odom = true;
    s.published_frame = "vehicle";
    PoseStage stage(s);

    SolutionRecord r = level_record();         // heading 90, level, velocity 1 m/s north
    r.rate_block = {0.0, 0.0, 10.0, 0, 0, 0};  // turning right about down
    StageRun run = run_stage(stage, r);
    ASSERT_TRUE(run.out.has_odom);
    const auto& odom = run.out.odom;
    EXPECT_EQ(odom.header.frame_id, "map");
    EXPECT_EQ(odom.child_frame_id, "base_link");
    expect_vector(odom.twist.twist.linear, 0.0, 1.0, 0.0);
    expect_vector(odom.twist.twist.angular, 0.0, 0.0, -10 * kPi / 180);
    EXPECT_EQ(odom.pose.covariance, run.out.pose.pose.covariance);

    // Heading 0 (facing north), velocity north: straight ahead along body x.
    r.att_euler = {0.0, 0.0, 0.0};
    // The same stage is reused with heading 0, so body x now points north.
    run = run_stage(stage, r);
    expect_vector(run.out.odom.twist.twist.linear, 1.0, 0.0, 0.0);

    // No rate block: angular NaN; a non-finite velocity gives NaN too, never an exception.
    r.rate_block.fill(kNaN);
    r.vel = {kInf, 0.0, 0.0};
    // An infinite velocity passed through the rotation may come out as inf or NaN, so only
    // non-finiteness is checked.
    run = run_stage(stage, r);
    ASSERT_TRUE(run.out.has_odom);
    EXPECT_TRUE(std::isnan(run.out.odom.twist.twist.angular.x));
    EXPECT_TRUE(std::isnan(run.out.odom.twist.twist.angular.z));
    EXPECT_FALSE(std::isfinite(run.out.odom.twist.twist.linear.x));
}

// Rotation matrix (body to ENU) of a unit quaternion, written out term by term here so that the
// covariance is checked against arithmetic that the pose stage does not use.
std::array<std::array<double, 3>, 3> matrix_of(const msg::Quaternion& q) {
    const double x = q.x;
    const double y = q.y;
    const double z = q.z;
    const double w = q.w;
    // The standard matrix of a unit quaternion; its column k is body axis k expressed in ENU.
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
             {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
             {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}}};
}

// Linear block (row, column) of a 6 x 6 row-major covariance.
double linear(const std::array<double, 36>& covariance, std::size_t row, std::size_t column) {
    // Index row * 6 + column, so (1, 2) is element 8. Rows and columns 0-2 form the linear block
    // and 3-5 the angular block.
    return covariance[row * 6 + column];
}

// Sweeps attitudes including pitch 89.9 and roll 170 against several deviation triples. Each case
// rebuilds R^T D R by hand from the message's own orientation.
TEST(PoseStage, OdometryTwistCovarianceRotatedIntoTheBodyFrame) {
    struct Attitude {
        double heading, pitch, roll;  // degrees
    };
    struct Deviation {
        double north, east, down;  // m/s
    };
    const std::vector<Attitude> attitudes{{90, 0, 0},      {0, 0, 0},       {0, 0, 90},
                                          {30, 0, 0},      {45, 20, 0},     {-120, 10, 35},
                                          {200, -80, 170}, {10, 89.9, -60}, {359, -5, -179}};
    const std::vector<Deviation> deviations{
        {0.1, 0.2, 0.3}, {1.0, 0.0, 0.0}, {0.05, 0.05, 0.5}, {2.0, 0.01, 0.0}};

    Settings s;
    s.enable_odom = true;
    s.odom_twist_covariance = true;
    PoseStage stage(s);
    for (const Attitude& a : attitudes) {
        for (const Deviation& d : deviations) {
            SCOPED_TRACE(::testing::Message()
                         << "attitude " << a.heading << "/" << a.pitch << "/" << a.roll
                         << ", deviations " << d.north << "/" << d.east << "/" << d.down);
            SolutionRecord r = level_record();
            r.att_euler = {a.heading, a.pitch, a.roll};
            r.vel_stddev = {d.north, d.east, d.down};
            const StageRun run = run_stage(stage, r);
            ASSERT_TRUE(run.out.has_odom);
            const auto& cov = run.out.odom.twist.covariance;

            // Rt * diag(east^2, north^2, up^2) * R with R the orientation of this message.
            const auto m = matrix_of(run.out.odom.pose.pose.orientation);
            // Variances are taken from NED deviations in ENU order: east, north, up. Down is
            // squared, so its sign does not matter.
            const std::array<double, 3> variance{d.east * d.east, d.north * d.north,
                                                 d.down * d.down};
            for (std::size_t i = 0; i < 3; ++i) {
                for (std::size_t j = 0; j < 3; ++j) {
                    double expected = 0;
                    for (std::size_t k = 0; k < 3; ++k) {
                        expected += m[k][i] * variance[k] * m[k][j];
                    }
                    EXPECT_NEAR(linear(cov, i, j), expected, 1e-12) << i << "," << j;
                    // Symmetry is required exactly, not just within the tolerance.
                    EXPECT_EQ(linear(cov, i, j), linear(cov, j, i));
                }
            }
            // The angular block and the cross terms stay zero: no rate deviation.
            for (std::size_t i = 0; i < 6; ++i) {
                for (std::size_t j = 0; j < 6; ++j) {
                    if (i >= 3 || j >= 3) {
                        EXPECT_EQ(linear(cov, i, j), 0.0) << i << "," << j;
                    }
                }
            }
            // Rotation leaves the total variance unchanged.
            EXPECT_NEAR(linear(cov, 0, 0) + linear(cov, 1, 1) + linear(cov, 2, 2),
                        variance[0] + variance[1] + variance[2], 1e-12);
        }
    }
}

// A deviation along one NED axis only is a rank-one covariance along that axis as the body
// sees it, which is exactly the twist of a unit velocity along the same axis.
TEST(PoseStage, OdometryTwistCovarianceFollowsTheVelocity) {
    // A unit velocity along one NED axis comes out as a body vector b. A deviation of 3 on that
    // axis must then give a covariance of 9 b b^T, which ties the covariance to the same rotation
    // as the twist.
    Settings s;
    s.enable_odom = true;
    s.odom_twist_covariance = true;
    PoseStage stage(s);
    const std::vector<Vec3> attitudes{{0, 0, 0}, {90, 0, 0}, {-37, 12, 71}, {150, -60, -20}};
    for (const Vec3& attitude : attitudes) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(::testing::Message() << "attitude " << attitude[0] << "/" << attitude[1]
                                              << "/" << attitude[2] << ", NED axis " << axis);
            SolutionRecord r = level_record();
            r.att_euler = attitude;
            r.vel = {0, 0, 0};
            // The velocity and its deviation share the axis index, so the NED to ENU swap treats
            // both alike.
            r.vel[axis] = 1.0;
            r.vel_stddev = {0, 0, 0};
            r.vel_stddev[axis] = 3.0;
            const StageRun run = run_stage(stage, r);
            ASSERT_TRUE(run.out.has_odom);
            const auto& v = run.out.odom.twist.twist.linear;
            const std::array<double, 3> body{v.x, v.y, v.z};
            for (std::size_t i = 0; i < 3; ++i) {
                for (std::size_t j = 0; j < 3; ++j) {
                    EXPECT_NEAR(linear(run.out.odom.twist.covariance, i, j),
                                9.0 * body[i] * body[j], 1e-12)
                        << i << "," << j;
                }
            }
        }
    }
}

TEST(PoseStage, OdometryTwistCovarianceHandChecked) {
    // Facing east, level: body x east, y north, z up. Facing north: x north, y west. Facing
    // north, rolled 90 degrees right: y (left wing) points up, z points west.
    struct Case {
        Vec3 attitude;
        std::array<double, 3> diagonal;  // from deviations north 1, east 2, down 3
    };
    // Facing east, body x is east (variance 4), y is north (1) and z is up (9). Facing north, x is
    // north (1) and y is west (4). Rolled 90 degrees right, y is up (9) and z is west (4). In
    // every case the axes are aligned, so the off-diagonal terms are zero.
    const std::vector<Case> cases{
        {{90, 0, 0}, {4, 1, 9}}, {{0, 0, 0}, {1, 4, 9}}, {{0, 0, 90}, {1, 9, 4}}};
    Settings s;
    s.enable_odom = true;
    s.odom_twist_covariance = true;
    PoseStage stage(s);
    for (const Case& c : cases) {
        SolutionRecord r = level_record();
        r.att_euler = c.attitude;
        r.vel_stddev = {1, 2, 3};
        const StageRun run = run_stage(stage, r);
        const auto& cov = run.out.odom.twist.covariance;
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) {
                EXPECT_NEAR(linear(cov, i, j), i == j ? c.diagonal[i] : 0, 1e-12)
                    << "heading " << c.attitude[0] << " roll " << c.attitude[2] << ": " << i << ","
                    << j;
            }
        }
    }
}

TEST(PoseStage, OdometryTwistCovarianceOffByDefaultAndGated) {
    SolutionRecord r = level_record();
    r.att_euler = {-120, 10, 35};
    r.vel_stddev = {0.1, 0.2, 0.3};
    const std::array<double, 36> zero{};

    Settings plain;
    plain.enable_odom = true;
    // Without odom_twist_covariance, the twist covariance stays all zero even with finite
    // deviations.
    PoseStage without(plain);
    StageRun run = run_stage(without, r);
    ASSERT_TRUE(run.out.has_odom);
    EXPECT_EQ(run.out.odom.twist.covariance, zero);

    // A copy of plain with only the flag flipped, so any difference comes from that flag.
    Settings s = plain;
    s.odom_twist_covariance = true;
    PoseStage with(s);
    run = run_stage(with, r);
    EXPECT_NE(run.out.odom.twist.covariance, zero);
    // Only the twist changes: the pose covariance is that of /pose_enu as before.
    EXPECT_EQ(run.out.odom.pose.covariance, run.out.pose.pose.covariance);

    // A deviation that is not finite leaves the block zero, as for the pose covariance.
    for (const double bad : {kNaN, kInf}) {
        // A single non-finite deviation zeroes the whole 36-element block, not just its own axis.
        r.vel_stddev = {0.1, bad, 0.3};
        run = run_stage(with, r);
        ASSERT_TRUE(run.out.has_odom);
        EXPECT_EQ(run.out.odom.twist.covariance, zero) << bad;
    }
}

}  // namespace
}  // namespace orvex
