/*
 * Carries one decoded solution from a UBX frame to the sink. The constructor caches, per topic,
 * whether the settings send it, and from that whether the standard set and the pose stage need
 * building at all. publish_solution checks the time, builds a CallContext, may restamp it from
 * GNSS time, announces the solution with begin_solution and then writes in a fixed order: the
 * standard set, /fix, /imu, then the pose stage's /pose_enu, /tf, /path and /odom.
 */
#include "solution/solution_publisher.h"

#include <cstdint>
#include <iomanip>
#include <optional>
#include <sstream>

#include "solution/gnss_time.h"
#include "solution/sensor_messages.h"
#include "ubx/solution_decoder.h"

namespace orvex {

SolutionPublisher::SolutionPublisher(const Settings& settings, std::ostream& console,
                                     SolutionSink& sink)
    : settings_(settings), console_(console), sink_(sink), pose_stage_(settings) {
    for (const TopicSpec& topic : topic_table()) {
        // sends_ is indexed by TopicId, which relies on the table rows being in id order, as
        // topics.cpp checks at compile time.
        sends_[index_of(topic.id)] = topic_sent(topic, settings);
    }
    for (const TopicSpec& topic : topic_table()) {
        // Only rows marked with_standard_set count, such as /id or /ang_rate; sending only /fix
        // leaves builds_standard_ false.
        builds_standard_ = builds_standard_ || (topic.with_standard_set && sends(topic.id));
    }
    runs_pose_stage_ = sends(TopicId::kPoseEnu) || sends(TopicId::kOdom) || sends(TopicId::kPath) ||
                       sends(TopicId::kTf);
    // Kept at one element so that publish_solution can overwrite front() for each /tf message.
    tf_.transforms.resize(1);
}

void SolutionPublisher::decode_ubx_solution_publish_ros(std::shared_ptr<StreamQuantum> quantum) {
    const std::uint64_t id = quantum->int_meta("id");
    const std::uint64_t cls = quantum->int_meta("cls");
    // Only the low byte of each metadata value is compared, so any higher bits in id or cls are
    // ignored.
    if ((id & 0xFF) != kSolutionId || (cls & 0xFF) != kSolutionClass) {
        return;
    }
    SolutionRecord record;
    decode_ubx_solution(record, std::move(quantum), settings_.decode_extension);
    const bool published = publish_solution(record);
    if (solution_observer_) {
        solution_observer_(record, published);
    }
}

bool SolutionPublisher::publish_solution(const SolutionRecord& record) {
    const std::optional<msg::Time> received = sink_.receive_time();
    // Both failed checks return before begin_solution, so the sink sees nothing of a dropped
    // solution; the observer is still told it was not published.
    if (!tow_is_valid(record.tow)) {
        if (!tow_warning_printed_) {
            tow_warning_printed_ = true;
            console_ << "[WARN] Solution not published: its time of week (" << record.tow
                     << " s) is not a finite time from 0 to " << static_cast<std::uint64_t>(kMaxTow)
                     << " s. Further such solutions on this connection are dropped silently."
                     << std::endl;
        }
        return false;
    }
    // Without a receive time stamp_now starts as a default Time and is replaced below once the
    // final stamp is known.
    CallContext context = make_call_context(record, settings_.use_original_timestamps,
                                            received.value_or(msg::Time()));
    // With use_gnss_time the headers carry UTC derived from week, tow and leap_seconds, overriding
    // the use_original_timestamps choice; /tow still reports the raw time of week in time_ref.
    if (settings_.use_gnss_time) {
        const std::optional<UnixTime> utc =
            utc_from_gnss(record.week, record.tow, settings_.leap_seconds);
        if (!utc) {
            if (!gnss_time_warning_printed_) {
                gnss_time_warning_printed_ = true;
                std::ostringstream tow;
                tow << std::setprecision(12) << record.tow;
                console_ << "[WARN] Solution not published: its GNSS time (week " << record.week
                         << ", tow " << tow.str()
                         << " s) is not a ROS time. Further such solutions on this connection "
                            "are dropped silently."
                         << std::endl;
            }
            return false;
        }
        context.stamp = msg::Time(static_cast<std::uint32_t>(utc->sec), utc->nsec);
    }
    // This comes after the GNSS restamp so that stamp_now takes the final stamp, not the
    // time-of-week one.
    if (!received) {
        // Without a receive time the solution's own stamp is the best there is.
        context.stamp_now = context.stamp;
    }
    // Must precede every write of this solution, since the sink treats the writes that follow as
    // belonging to it.
    sink_.begin_solution(record, context.stamp);
    const msg::Time& stamp = context.stamp;

    if (builds_standard_) {
        auto& m = standard_;
        build_standard_messages(record, context, m);
        send(TopicId::kId, stamp, m.id);
        send(TopicId::kWeek, stamp, m.week);
        send(TopicId::kPos, stamp, m.pos);
        send(TopicId::kPosLlh, stamp, m.pos_llh);
        send(TopicId::kPosXyz, stamp, m.pos_xyz);
        send(TopicId::kTow, stamp, m.tow);
        send(TopicId::kAttEuler, stamp, m.att_euler);
        send(TopicId::kAttState, stamp, m.att_state);
        send(TopicId::kRtkState, stamp, m.rtk_state);
        send(TopicId::kNumSats, stamp, m.num_sats);
        send(TopicId::kImuCalibrated, stamp, m.imu_calibrated);
        send(TopicId::kVel, stamp, m.vel);
        send(TopicId::kAcc, stamp, m.acc);
        send(TopicId::kPosStddev, stamp, m.pos_stddev);
        send(TopicId::kVelStddev, stamp, m.vel_stddev);
        send(TopicId::kAttEulerStddev, stamp, m.att_euler_stddev);
        send(TopicId::kAccuracy, stamp, m.accuracy);
        send(TopicId::kAngRate, stamp, m.ang_rate);
        send(TopicId::kPosReferenceStation, stamp, m.pos_reference_station);
    }

    // fix_ and imu_ are built only when their topic is sent; otherwise they stay untouched.
    if (sends(TopicId::kFix)) {
        build_navsatfix(record, stamp, settings_.navsatfix_frame, fix_);
        send(TopicId::kFix, stamp, fix_);
    }
    if (sends(TopicId::kImu)) {
        build_imu(record, context, kBaseLinkFrame, imu_);
        send(TopicId::kImu, stamp, imu_);
    }

    if (!runs_pose_stage_) {
        return true;
    }
    PoseOutputs& out = pose_outputs_;
    // The stage runs whenever any of its four topics is sent; outputs for topics that are not sent
    // still reach send, which drops them.
    pose_stage_.process(record, context, out, console_);
    if (out.has_pose) {
        send(TopicId::kPoseEnu, stamp, out.pose);
    }
    // The extra sends check skips copying the transform into tf_ when /tf is off.
    if (out.has_transform && sends(TopicId::kTf)) {
        tf_.transforms.front() = out.transform;
        send(TopicId::kTf, stamp, tf_);
    }
    if (out.has_pose) {
        // The path comes from pose_stage_ itself, so it is the accumulated path, which lives as
        // long as the publisher as the sink contract requires.
        send(TopicId::kPath, stamp, pose_stage_.path());
    }
    if (out.has_odom) {
        send(TopicId::kOdom, stamp, out.odom);
    }
    return true;
}

}  // namespace orvex
