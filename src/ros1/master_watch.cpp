/*
 * Turns MasterWatch events into console warnings and registers the node's advertised publications
 * with the master again. report() returns true exactly for the events after which
 * register_publications_again() is meant to run.
 */
#include "ros1/master_watch.h"

#include <ros/publication.h>
#include <ros/topic_manager.h>
#include <ros/xmlrpc_manager.h>

namespace orvex {
namespace {

constexpr const char* kMasterSilentStart = "[WARN] The ROS master at ";
constexpr const char* kMasterSilentEnd = " does not answer; publishing goes on.";
constexpr const char* kNewMasterStart = "[WARN] A new ROS master answers (process id ";
constexpr const char* kNewMasterBefore = ", before ";
constexpr const char* kMasterAnswersAgainStart = "[WARN] The ROS master did not answer for ";
constexpr const char* kMasterAnswersAgainEnd = " s and answers again";
constexpr const char* kRegisteringAgain = ": registering the topics with it again.";

}  // namespace

// kSilent only warns. kNewMaster and kAnswersAgain return true because that master may not know
// the topics. The pid and seconds are read from the watch, so this belongs right after the check()
// that produced the event.
bool report(const MasterWatch& watch, MasterWatch::Event event, std::ostream& out) {
    switch (event) {
        case MasterWatch::Event::kNone:
            return false;
        case MasterWatch::Event::kSilent:
            out << kMasterSilentStart << ros::master::getURI() << kMasterSilentEnd << std::endl;
            return false;
        case MasterWatch::Event::kNewMaster:
            out << kNewMasterStart << watch.pid() << kNewMasterBefore << watch.previous_pid() << ')'
                << kRegisteringAgain << std::endl;
            return true;
        case MasterWatch::Event::kAnswersAgain:
            out << kMasterAnswersAgainStart << watch.silent_seconds() << kMasterAnswersAgainEnd
                << kRegisteringAgain << std::endl;
            return true;
    }
    return false;
}

void register_publications_again() {
    ros::V_string topics;
    ros::this_node::getAdvertisedTopics(topics);
    for (const auto& topic : topics) {
        const ros::PublicationPtr publication =
            ros::TopicManager::instance()->lookupPublication(topic);
        // A topic that is listed but has no publication found is skipped.
        if (!publication) {
            continue;
        }
        XmlRpc::XmlRpcValue request;
        XmlRpc::XmlRpcValue response;
        XmlRpc::XmlRpcValue payload;
        request[0] = ros::this_node::getName();
        request[1] = topic;
        request[2] = publication->getDataType();
        request[3] = ros::XMLRPCManager::instance()->getServerURI();
        // The final false keeps execute from waiting for the master, so a master that has gone
        // silent again does not hold up the caller.
        ros::master::execute("registerPublisher", request, response, payload, false);
    }
}

}  // namespace orvex
