// The master probe against a real rosmaster and against TCP peers that misbehave: it must get
// the master's process id, and report every other outcome as no answer without blocking.
#include "ros1/master_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/harness.h"

namespace {

using orvex::MasterPidProbe;
using orvex::test::free_port;
using orvex::test::RosMaster;
using orvex::test::TcpHost;
using orvex::test::wait_for;
using namespace std::chrono_literals;

// Runs one exchange to its end; also tells whether poll() ever returned before the end, i.e.
// whether the caller got control back while the exchange was under way.
struct Exchange {
    MasterPidProbe::Result result;
    bool returned_while_busy = false;
};

Exchange exchange(MasterPidProbe& probe) {
    Exchange e;
    probe.start();
    std::optional<MasterPidProbe::Result> result;
    EXPECT_TRUE(wait_for([&] {
        result = probe.poll();
        if (!result) {
            e.returned_while_busy = true;
        }
        return result.has_value();
    }));
    if (result) {
        e.result = *result;
    }
    EXPECT_FALSE(probe.busy());
    return e;
}

TEST(MasterPidProbe, GetsThePidOfARealMasterAndNoticesARestart) {
    RosMaster master;
    MasterPidProbe probe("127.0.0.1", master.port(), "/probe_test", 10s);
    const Exchange first = exchange(probe);
    ASSERT_TRUE(first.result.answered);
    EXPECT_EQ(first.result.pid, master.pid());

    master.stop();
    EXPECT_FALSE(exchange(probe).result.answered);

    master.start();
    const Exchange again = exchange(probe);
    ASSERT_TRUE(again.result.answered);
    EXPECT_EQ(again.result.pid, master.pid());
    EXPECT_NE(again.result.pid, first.result.pid);
}

TEST(MasterPidProbe, PeersThatGiveNoPidAreNoAnswer) {
    // Nothing listens.
    MasterPidProbe refused("127.0.0.1", free_port(), "/probe_test", 10s);
    EXPECT_FALSE(exchange(refused).result.answered);

    // A name that does not resolve.
    MasterPidProbe unresolved("no-such-host.invalid", 11311, "/probe_test", 10s);
    EXPECT_FALSE(exchange(unresolved).result.answered);

    // A peer that accepts and never answers: the probe gives up, and the caller had control
    // all along.
    {
        TcpHost silent;
        MasterPidProbe probe("127.0.0.1", silent.port(), "/probe_test", 300ms);
        const Exchange e = exchange(probe);
        EXPECT_FALSE(e.result.answered);
        EXPECT_TRUE(e.returned_while_busy);
    }

    // Peers that answer something else and close.
    const std::string ok_header = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n";
    for (const std::string& answer :
         {std::string("garbage"), std::string("HTTP/1.0 500 Internal Server Error\r\n\r\n"),
          ok_header + "<?xml version='1.0'?><methodResponse><fault><value><struct/></value>"
                      "</fault></methodResponse>",
          ok_header + "<methodResponse><params><param><value><array><data><value><int>-1</int>"
                      "</value><value><string>no</string></value><value><int>0</int></value>"
                      "</data></array></value></param></params></methodResponse>"}) {
        TcpHost peer;
        MasterPidProbe probe("127.0.0.1", peer.port(), "/probe_test", 10s);
        probe.start();
        ASSERT_TRUE(peer.wait_for_client());
        peer.send(std::vector<std::uint8_t>(answer.begin(), answer.end()));
        peer.close_client();
        std::optional<MasterPidProbe::Result> result;
        ASSERT_TRUE(wait_for([&] { return (result = probe.poll()).has_value(); })) << answer;
        EXPECT_FALSE(result->answered) << answer;
    }
}

TEST(MasterPidProbe, ReadsThePidFromAResponse) {
    const auto body = [](const std::string& a, const std::string& b) {
        return "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><array><data>"
               "\n<value>" +
               a + "</value>\n<value><string></string></value>\n<value>" + b +
               "</value>\n</data></array></value>\n</param>\n</params>\n</methodResponse>\n";
    };
    struct Case {
        std::string body;
        std::optional<int> pid;
    };
    const Case cases[] = {
        {body("<int>1</int>", "<int>4242</int>"), 4242},
        {body("<i4>1</i4>", "<i4>77</i4>"), 77},
        {body("<int>0</int>", "<int>4242</int>"), std::nullopt},     // failure code
        {body("<int>1</int>", "<string>x</string>"), std::nullopt},  // no pid
        {body("<int>1</int>", "<int>-5</int>"), std::nullopt},
        {body("<int>1</int>", "<int>99999999999</int>"), std::nullopt},
        {body("<int>1</int>", "<int>12x</int>"), std::nullopt},
        {"<methodResponse><fault><value><int>1</int></value></fault></methodResponse>",
         std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MasterPidProbe::pid_from_response(c.body), c.pid) << c.body;
    }
}

}  // namespace
