#include "stream/multi_protocol_parser.h"

#include <utility>

namespace orvex {

MultiProtocolParser::MultiProtocolParser() = default;

void MultiProtocolParser::add_sub_parser(std::shared_ptr<SubParser> sub_parser) {
    sub_parsers.push_back(std::move(sub_parser));
}

void MultiProtocolParser::register_listener(const char* protocol_name,
                                            std::shared_ptr<StreamListener> listener) {
    const std::string name(protocol_name);
    for (const auto& sub_parser : sub_parsers) {
        if (sub_parser->supports(name)) {
            sub_parser->add_listener(listener);
        }
    }
}

void MultiProtocolParser::feed(const std::uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        parse_byte(data[i]);
    }
}

void MultiProtocolParser::parse_byte(std::uint8_t byte) {
    if (candidates.empty()) {
        // A new attempt: every sub-parser starts from idle. The collecting buffer of a failed
        // attempt is emptied and reused rather than freed, so noise costs no allocation.
        for (const auto& sub_parser : sub_parsers) {
            sub_parser->reset();
            candidates.push_back(sub_parser);
        }
        if (buffer) {
            buffer->clear();
        }
        overflowed_ = false;
    }
    if (!buffer) {
        buffer = std::make_unique<StreamQuantum::Bytes>();
    }
    if (buffer->size() >= max_buffer_size) {
        // Too long to hold: the frame will be followed to its end but never delivered.
        overflowed_ = true;
        buffer->clear();
    }
    if (!overflowed_) {
        buffer->push_back(byte);
    }

    std::size_t i = 0;
    while (i < candidates.size()) {
        const int result = candidates[i]->parse(byte);
        if (result == COMPLETE) {
            if (!overflowed_) {
                candidates[i]->deliver(std::move(buffer));
            }
            for (const auto& candidate : candidates) {
                candidate->reset();
            }
            candidates.clear();
            return;
        }
        if (result == IN_PROGRESS) {
            ++i;
        } else {
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

}  // namespace orvex
