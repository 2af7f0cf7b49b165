/*
 * Implements ReceivePipeline. Each connection gets a fresh MultiProtocolParser holding a counting
 * UBX sub-parser and a "UBX" listener that sends every delivered frame to on_frame. on_frame
 * updates counts_, calls the optional observer, then hands the frame to the publisher when there
 * is one. counts_ belongs to the pipeline rather than the parser, so the counts carry on across
 * start_connection.
 */
#include "solution/receive_pipeline.h"

#include <utility>

#include "stream/lambda_adapter.h"
#include "stream/ubx_sub_parser.h"
#include "ubx/solution_decoder.h"

namespace orvex {
namespace {

// The UBX sub-parser, counting the frames it ends with a wrong checksum.
class CountingUbxSubParser final : public UbxSubParser {
public:
    explicit CountingUbxSubParser(std::uint64_t& bad_checksum) : bad_checksum_(bad_checksum) {}

    // Counts only the INVALID result and returns every result unchanged, so the framing behaves
    // exactly as in the base parser.
    int parse(std::uint8_t byte) override {
        const int result = UbxSubParser::parse(byte);
        if (result == INVALID) {
            ++bad_checksum_;
        }
        return result;
    }

private:
    // Points into the owning pipeline's counts_. The pipeline also owns the parser and can be
    // neither copied nor moved, so this reference stays valid.
    std::uint64_t& bad_checksum_;
};

}  // namespace

ReceivePipeline::ReceivePipeline() : publisher_(nullptr) { start_connection(); }

ReceivePipeline::ReceivePipeline(SolutionPublisher& publisher) : publisher_(&publisher) {
    start_connection();
}

ReceivePipeline::~ReceivePipeline() = default;

void ReceivePipeline::start_connection() {
    // parser_ is still empty on the first call, from the constructor, so only later connections
    // end an old stream.
    if (parser_) {
        parser_->finish();
    }
    parser_ = std::make_unique<MultiProtocolParser>();
    // The sub-parser goes in before the listener is registered: registration reaches only
    // the sub-parsers already there.
    parser_->add_sub_parser(std::make_shared<CountingUbxSubParser>(counts_.bad_checksum));
    parser_->register_listener(
        "UBX", std::make_shared<LambdaAdapter>([this](std::shared_ptr<StreamQuantum> quantum) {
            on_frame(std::move(quantum));
        }));
    if (publisher_ != nullptr) {
        publisher_->start_connection();
    }
}

void ReceivePipeline::feed(const std::uint8_t* data, std::size_t size) {
    parser_->feed(data, size);
}

void ReceivePipeline::finish() { parser_->finish(); }

void ReceivePipeline::on_frame(std::shared_ptr<StreamQuantum> quantum) {
    ++counts_.frames;
    // Only the low byte of each metadata value is compared against the solution class and id.
    if ((quantum->int_meta("cls") & 0xFF) == kSolutionClass &&
        (quantum->int_meta("id") & 0xFF) == kSolutionId) {
        ++counts_.solution_frames;
    }
    if (frame_observer_) {
        frame_observer_(quantum);
    }
    // The frame is moved only here, after the observer has seen it by reference.
    if (publisher_ != nullptr) {
        publisher_->decode_ubx_solution_publish_ros(std::move(quantum));
    }
}

}  // namespace orvex
