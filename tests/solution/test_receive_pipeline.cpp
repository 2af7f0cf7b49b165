// The receive pipeline that every end uses: bytes in, solutions out to a sink, with the frame
// counts, however the reads cut the bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "solution/receive_pipeline.h"
#include "solution/solution_publisher.h"
#include "support/recording_sink.h"
#include "ubx/ubx_encoder.h"

namespace orvex {
namespace {

using test::RecordingSink;

SolutionRecord record(std::uint8_t id) {
    SolutionRecord r = make_distinct_record();
    r.id = id;
    r.tow = 1000.0 + id;
    return r;
}

void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// Solutions 1 to 3 among noise, a false start, two frames of other classes and a solution
// with a wrong checksum: 5 frames delivered, 3 of them solutions, 1 with a bad checksum.
Bytes mixed_stream() {
    Bytes stream{0x00, 0x42, 0xB5, 0x00};  // noise, and a sync byte not followed by 0x62
    append(stream, encode_solution_frame(record(1)));
    append(stream, encode_ubx_frame(0x01, 0x07, {1, 2, 3, 4}));
    Bytes bad = encode_solution_frame(record(9));
    bad.back() ^= 0x5A;
    append(stream, bad);
    append(stream, encode_solution_frame(record(2)));
    append(stream, {0x13, 0x37});
    append(stream, encode_ubx_frame(0x0A, 0x04, {}));
    append(stream, encode_solution_frame(record(3)));
    return stream;
}

using Feed = std::function<void(const std::uint8_t*, std::size_t)>;

// What came out of the whole pipeline for the reads that `reads` makes of the stream.
struct Outcome {
    FrameCounts counts;
    std::vector<int> ids;         // of the solutions published, in order
    std::size_t frames_observed;  // by the frame observer
    bool operator==(const Outcome& o) const {
        return counts.frames == o.counts.frames &&
               counts.solution_frames == o.counts.solution_frames &&
               counts.bad_checksum == o.counts.bad_checksum && ids == o.ids &&
               frames_observed == o.frames_observed;
    }
};

Outcome run(const std::function<void(const Feed&)>& reads) {
    const Settings settings;
    RecordingSink sink(settings);
    std::ostringstream console;
    SolutionPublisher publisher(settings, console, sink);
    ReceivePipeline pipeline(publisher);
    std::size_t observed = 0;
    pipeline.set_frame_observer([&observed](const std::shared_ptr<StreamQuantum>&) { ++observed; });
    reads([&pipeline](const std::uint8_t* data, std::size_t size) { pipeline.feed(data, size); });
    Outcome outcome{pipeline.counts(), {}, observed};
    for (const RecordingSink::Written& w : sink.written) {
        if (w.topic == TopicId::kId) {
            outcome.ids.push_back(w.as<msg::UInt8>().data);
        }
    }
    return outcome;
}

TEST(ReceivePipeline, SameSolutionsAndCountsInOneBlockByteByByteAndSplitAnywhere) {
    const Bytes stream = mixed_stream();
    const Outcome whole = run([&](const Feed& feed) { feed(stream.data(), stream.size()); });
    EXPECT_EQ(whole.counts.frames, 5U);
    EXPECT_EQ(whole.counts.solution_frames, 3U);
    EXPECT_EQ(whole.counts.bad_checksum, 1U);
    EXPECT_EQ(whole.ids, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(whole.frames_observed, 5U);

    EXPECT_TRUE(run([&](const Feed& feed) {
                    for (const std::uint8_t byte : stream) {
                        feed(&byte, 1);
                    }
                }) == whole);
    for (std::size_t at = 0; at <= stream.size(); ++at) {
        SCOPED_TRACE("split at " + std::to_string(at));
        EXPECT_TRUE(run([&](const Feed& feed) {
                        feed(stream.data(), at);
                        feed(stream.data() + at, stream.size() - at);
                    }) == whole);
    }
}

// A frame cut off by a lost connection does not swallow the bytes of the next one; the counts
// go on over connections.
TEST(ReceivePipeline, ANewConnectionStartsTheFramingAfresh) {
    const Settings settings;
    RecordingSink sink(settings);
    std::ostringstream console;
    SolutionPublisher publisher(settings, console, sink);
    ReceivePipeline pipeline(publisher);

    const Bytes first = encode_solution_frame(record(1));
    const Bytes second = encode_solution_frame(record(2));
    pipeline.feed(first.data(), first.size() / 2);  // the connection ends mid-frame
    pipeline.start_connection();
    // Without a fresh start the second frame would be taken for the rest of the first.
    pipeline.feed(second.data(), second.size());
    EXPECT_EQ(pipeline.counts().frames, 1U);
    ASSERT_EQ(sink.solutions.size(), 1U);
    EXPECT_EQ(sink.solutions[0].first.id, 2);

    pipeline.start_connection();
    pipeline.feed(first.data(), first.size());
    EXPECT_EQ(pipeline.counts().solution_frames, 2U);
}

// Framing alone counts the same frames and decodes nothing.
TEST(ReceivePipeline, FramingAloneCountsTheSameFrames) {
    const Bytes stream = mixed_stream();
    ReceivePipeline framing;
    framing.feed(stream.data(), stream.size());
    EXPECT_EQ(framing.counts().frames, 5U);
    EXPECT_EQ(framing.counts().solution_frames, 3U);
    EXPECT_EQ(framing.counts().bad_checksum, 1U);
}

}  // namespace
}  // namespace orvex
