#include "solution/solution_publisher.h"

#include <ros/ros.h>

#include <cstdint>
#include <iomanip>
#include <optional>
#include <sstream>

#include "solution/gnss_time.h"
#include "solution/sensor_messages.h"
#include "ubx/solution_decoder.h"

namespace orvex {
SolutionPublisher::SolutionPublisher(const Settings& settings, std::ostream& console)
    : settings_(settings),
      console_(console),
      own_sink_(std::make_unique<RosSolutionSink>()),
      sink_(*own_sink_),
      pose_stage_(settings) {}

SolutionPublisher::SolutionPublisher(const Settings& settings, std::ostream& console,
                                     SolutionSink& sink)
    : settings_(settings), console_(console), sink_(sink), pose_stage_(settings) {}

void SolutionPublisher::decode_ubx_solution_publish_ros(std::shared_ptr<StreamQuantum> quantum) {
    const std::uint64_t id = quantum->int_meta("id");
    const std::uint64_t cls = quantum->int_meta("cls");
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
    const std::optional<ros::Time> received = sink_.receive_time();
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
    CallContext context = make_call_context(record, settings_.use_original_timestamps,
                                            received.value_or(ros::Time()));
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
        context.stamp = ros::Time(static_cast<std::uint32_t>(utc->sec), utc->nsec);
    }
    if (!received) {
        // Without a receive time the solution's own stamp is the best there is.
        context.stamp_now = context.stamp;
    }
    SolutionSink& sink = sink_;
    sink.begin_solution(record, context.stamp);

    if (!settings_.odom_only && !settings_.pose_only) {
        auto& m = standard_;
        build_standard_messages(record, context, m);
        sink.publish(SolutionTopic::kId, m.id);
        sink.publish(SolutionTopic::kWeek, m.week);
        sink.publish(SolutionTopic::kPos, m.pos);
        sink.publish(SolutionTopic::kPosLlh, m.pos_llh);
        sink.publish(SolutionTopic::kPosXyz, m.pos_xyz);
        sink.publish(SolutionTopic::kTow, m.tow);
        sink.publish(SolutionTopic::kAttEuler, m.att_euler);
        sink.publish(SolutionTopic::kAttState, m.att_state);
        sink.publish(SolutionTopic::kRtkState, m.rtk_state);
        sink.publish(SolutionTopic::kNumSats, m.num_sats);
        sink.publish(SolutionTopic::kImuCalibrated, m.imu_calibrated);
        sink.publish(SolutionTopic::kVel, m.vel);
        sink.publish(SolutionTopic::kAcc, m.acc);
        sink.publish(SolutionTopic::kPosStddev, m.pos_stddev);
        sink.publish(SolutionTopic::kVelStddev, m.vel_stddev);
        sink.publish(SolutionTopic::kAttEulerStddev, m.att_euler_stddev);
        sink.publish(SolutionTopic::kAccuracy, m.accuracy);
        if (settings_.enable_odom) {
            sink.publish(SolutionTopic::kAngRate, m.ang_rate);
        }
        if (settings_.publish_ref_station) {
            sink.publish(SolutionTopic::kPosReferenceStation, m.pos_reference_station);
        }
    }

    if (settings_.publish_navsatfix) {
        build_navsatfix(record, context.stamp, settings_.navsatfix_frame, fix_);
        sink.publish(SolutionTopic::kFix, fix_);
    }
    if (settings_.publish_imu) {
        build_imu(record, context, kBaseLinkFrame, imu_);
        sink.publish(SolutionTopic::kImu, imu_);
    }

    if (!(settings_.enable_pose || settings_.enable_odom || settings_.publish_path ||
          settings_.publish_to_tf)) {
        return true;
    }
    PoseOutputs& out = pose_outputs_;
    pose_stage_.process(record, context, out, console_);
    if (settings_.enable_pose && out.has_pose) {
        sink.publish(SolutionTopic::kPoseEnu, out.pose);
    }
    if (settings_.publish_to_tf && out.has_transform) {
        sink.send_transform(out.transform);
    }
    if (settings_.publish_path && out.has_pose) {
        sink.publish(SolutionTopic::kPath, pose_stage_.path());
    }
    if (settings_.enable_odom && out.has_odom) {
        sink.publish(SolutionTopic::kOdom, out.odom);
    }
    return true;
}

}  // namespace orvex
