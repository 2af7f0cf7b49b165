#include "solution/solution_publisher.h"

#include <ros/ros.h>

#include <cstdint>
#include <iomanip>
#include <optional>
#include <sstream>

#include "solution/gnss_time.h"
#include "solution/publishers.h"
#include "solution/sensor_messages.h"
#include "solution/sensor_publishers.h"
#include "solution/solution_decoder.h"

namespace orvex {
SolutionPublisher::SolutionPublisher(const Settings& settings, std::ostream& console)
    : settings_(settings), console_(console), pose_stage_(settings) {}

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
    const ros::Time now = ros::Time::now();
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
    CallContext context = make_call_context(record, settings_.use_original_timestamps, now);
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
    SolutionPublishers& p = g_publishers;

    if (!settings_.odom_only && !settings_.pose_only) {
        auto& m = standard_;
        build_standard_messages(record, context, m);
        p.id.publish(m.id);
        p.week.publish(m.week);
        p.pos.publish(m.pos);
        p.pos_llh.publish(m.pos_llh);
        p.pos_xyz.publish(m.pos_xyz);
        p.tow.publish(m.tow);
        p.att_euler.publish(m.att_euler);
        p.att_state.publish(m.att_state);
        p.rtk_state.publish(m.rtk_state);
        p.num_sats.publish(m.num_sats);
        p.imu_calibrated.publish(m.imu_calibrated);
        p.vel.publish(m.vel);
        p.acc.publish(m.acc);
        p.pos_stddev.publish(m.pos_stddev);
        p.vel_stddev.publish(m.vel_stddev);
        p.att_euler_stddev.publish(m.att_euler_stddev);
        p.accuracy.publish(m.accuracy);
        if (settings_.enable_odom) {
            p.ang_rate.publish(m.ang_rate);
        }
        if (settings_.publish_ref_station) {
            p.pos_reference_station.publish(m.pos_reference_station);
        }
    }

    if (settings_.publish_navsatfix) {
        build_navsatfix(record, context.stamp, settings_.navsatfix_frame, fix_);
        g_sensor_publishers.fix.publish(fix_);
    }
    if (settings_.publish_imu) {
        build_imu(record, context, kBaseLinkFrame, imu_);
        g_sensor_publishers.imu.publish(imu_);
    }

    if (!(settings_.enable_pose || settings_.enable_odom || settings_.publish_path ||
          settings_.publish_to_tf)) {
        return true;
    }
    PoseOutputs& out = pose_outputs_;
    pose_stage_.process(record, context, out, console_);
    if (settings_.enable_pose && out.has_pose) {
        p.pose_enu.publish(out.pose);
    }
    if (settings_.publish_to_tf && out.has_transform) {
        if (!broadcaster_) {
            broadcaster_ = std::make_unique<tf2_ros::TransformBroadcaster>();
        }
        broadcaster_->sendTransform(out.transform);
    }
    if (settings_.publish_path && out.has_pose) {
        p.path.publish(pose_stage_.path());
    }
    if (settings_.enable_odom && out.has_odom) {
        p.odom.publish(out.odom);
    }
    return true;
}

}  // namespace orvex
