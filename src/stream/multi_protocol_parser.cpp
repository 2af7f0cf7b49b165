#include "stream/multi_protocol_parser.h"

#include <algorithm>
#include <utility>

namespace orvex {

MultiProtocolParser::MultiProtocolParser() = default;

void MultiProtocolParser::add_sub_parser(std::shared_ptr<SubParser> sub_parser) {
    sub_parsers.push_back(std::move(sub_parser));
}

void MultiProtocolParser::register_listener(const char* protocol_name,
                                            const std::shared_ptr<StreamListener>& listener) {
    const std::string name(protocol_name);
    for (const auto& sub_parser : sub_parsers) {
        if (sub_parser->supports(name)) {
            sub_parser->add_listener(listener);
        }
    }
}

void MultiProtocolParser::feed(const std::uint8_t* data, std::size_t length) {
    // Byte by byte through parse_byte, except for two kinds of run that the sub-parsers can
    // vouch for and that are taken whole with the same effect.
    std::size_t i = 0;
    while (i < length) {
        const std::uint8_t* run = data + i;
        const std::size_t left = length - i;
        if (candidates.empty()) {
            // Bytes that every sub-parser rejects from idle: each one starts an attempt that
            // ends on it, so after the run only its last byte has left a trace (in the
            // buffer). Going straight to that byte gives the same state.
            const std::size_t rejected = count_rejected_by_all(run, left);
            if (rejected > 1) {
                i += rejected - 1;
            }
        } else if (candidates.size() == 1) {
            // Bytes that the only candidate takes as part of its frame, e.g. a payload.
            const std::size_t taken = candidates.front()->take_in_progress(run, left);
            if (taken > 0) {
                collect(run, taken);
                i += taken;
                continue;
            }
        }
        parse_byte(data[i]);
        ++i;
    }
}

std::size_t MultiProtocolParser::count_rejected_by_all(const std::uint8_t* data,
                                                       std::size_t size) const {
    std::size_t rejected = size;
    for (const auto& sub_parser : sub_parsers) {
        if (rejected == 0) {
            break;
        }
        rejected = std::min(rejected, sub_parser->count_rejected_from_idle(data, rejected));
    }
    return rejected;
}

void MultiProtocolParser::collect(const std::uint8_t* data, std::size_t size) {
    if (!buffer) {
        buffer = take_frame_buffer();
    }
    if (overflowed_) {
        return;
    }
    if (buffer->size() + size > max_buffer_size) {
        // As byte by byte: the byte that finds the buffer full empties it for good.
        overflowed_ = true;
        buffer->clear();
        return;
    }
    if (buffer->capacity() < buffer->size() + size) {
        // Room for the checksum or trailer bytes that usually follow a payload.
        buffer->reserve(buffer->size() + size + kTrailerReserve);
    }
    buffer->insert(buffer->end(), data, data + size);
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
        buffer = take_frame_buffer();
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
