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
            // fails on it and leaves nothing held, so they are only counted. The last one goes
            // through parse_byte, which leaves the buffer as byte-by-byte parsing would.
            const std::size_t rejected = count_rejected_by_all(run, left);
            if (rejected > 1) {
                const std::size_t skipped = rejected - 1;
                discarded_bytes_ += skipped;
                bytes_after_last_frame_ += skipped;
                i += skipped;
            }
        } else if (candidates.size() == 1) {
            // Bytes that the only candidate takes as part of its frame, e.g. a payload, as far
            // as the buffer limit allows.
            const std::size_t held = attempt_size();
            const std::size_t room = held < max_buffer_size ? max_buffer_size - held : 0;
            const std::size_t taken =
                candidates.front()->take_in_progress(run, std::min(left, room));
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

void MultiProtocolParser::finish() {
    while (!candidates.empty()) {
        fail_attempt();
    }
}

std::size_t MultiProtocolParser::pending_bytes() const { return attempt_size(); }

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

void MultiProtocolParser::start_attempt(std::size_t at) {
    for (const auto& sub_parser : sub_parsers) {
        sub_parser->reset();
        candidates.push_back(sub_parser);
    }
    attempt_begin_ = at;
}

SubParser* MultiProtocolParser::offer(std::uint8_t byte) {
    std::size_t i = 0;
    while (i < candidates.size()) {
        const int result = candidates[i]->parse(byte);
        if (result == COMPLETE) {
            return candidates[i].get();
        }
        if (result == IN_PROGRESS) {
            ++i;
        } else {
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return nullptr;
}

void MultiProtocolParser::collect(const std::uint8_t* data, std::size_t size) {
    bytes_after_last_frame_ += size;
    const std::size_t needed = buffer->size() + size;
    if (buffer->capacity() < needed) {
        // Room for the checksum or trailer bytes that usually follow a payload; a buffer that
        // keeps growing (a long attempt fed in reads) at least doubles.
        buffer->reserve(std::max(needed + kTrailerReserve, 2 * buffer->capacity()));
    }
    buffer->insert(buffer->end(), data, data + size);
}

void MultiProtocolParser::parse_byte(std::uint8_t byte) {
    if (max_buffer_size == 0) {
        ++discarded_bytes_;  // no frame fits: nothing is ever held
        ++bytes_after_last_frame_;
        return;
    }
    if (!candidates.empty() && attempt_size() >= max_buffer_size) {
        // Too long for a frame the parser takes: the attempt fails without this byte.
        fail_attempt();
    }
    if (!buffer) {
        buffer = take_frame_buffer();
    }
    if (candidates.empty()) {
        start_attempt(buffer->size());
    }
    // Counted only now: a frame that the failed attempt held may have come out just above.
    ++bytes_after_last_frame_;
    buffer->push_back(byte);
    SubParser* completed = offer(byte);
    if (completed != nullptr) {
        deliver(*completed, buffer->size());
    } else if (candidates.empty()) {
        fail_attempt();
    }
}

void MultiProtocolParser::deliver(SubParser& completed, std::size_t end) {
    const std::size_t after = buffer->size() - end;
    std::unique_ptr<StreamQuantum::Bytes> frame;
    if (after == 0) {
        // The usual case: the frame ends with the held bytes and takes the buffer, uncopied.
        if (attempt_begin_ > 0) {
            buffer->erase(buffer->begin(),
                          buffer->begin() + static_cast<std::ptrdiff_t>(attempt_begin_));
        }
        frame = std::move(buffer);
        attempt_begin_ = 0;
        held_sums_.clear();
    } else {
        // A frame found among held bytes, with more held bytes after it.
        frame = take_frame_buffer();
        frame->assign(buffer->begin() + static_cast<std::ptrdiff_t>(attempt_begin_),
                      buffer->begin() + static_cast<std::ptrdiff_t>(end));
        attempt_begin_ = end;
    }
    bytes_after_last_frame_ = after;
    // The header fields of the frame are read before any reset.
    completed.deliver(std::move(frame));
    for (const auto& candidate : candidates) {
        candidate->reset();
    }
    candidates.clear();
}

void MultiProtocolParser::fail_attempt() {
    candidates.clear();
    ++attempt_begin_;
    ++discarded_bytes_;
    rescan();
}

void MultiProtocolParser::rescan() {
    std::size_t next = attempt_begin_;
    while (buffer && next < buffer->size()) {
        const StreamQuantum::Bytes& held = *buffer;
        if (candidates.empty()) {
            const std::size_t rejected =
                count_rejected_by_all(held.data() + next, held.size() - next);
            if (rejected > 0) {
                discarded_bytes_ += rejected;
                next += rejected;
                attempt_begin_ = next;
                continue;
            }
            start_attempt(next);
        } else if (candidates.size() == 1) {
            const std::size_t taken = candidates.front()->take_held_in_progress(
                HeldBytes(held, held_sums_), next, held.size());
            if (taken > 0) {
                next += taken;
                continue;
            }
        }
        SubParser* completed = offer(held[next]);
        ++next;
        if (completed != nullptr) {
            deliver(*completed, next);
        } else if (candidates.empty()) {
            ++discarded_bytes_;
            ++attempt_begin_;
            next = attempt_begin_;
        }
    }
    if (!buffer) {
        return;  // the last frame took the buffer
    }
    if (candidates.empty()) {
        // Nothing is held any more.
        buffer->clear();
        attempt_begin_ = 0;
        held_sums_.clear();
    } else if (attempt_begin_ >= buffer->size() - attempt_begin_) {
        // Settled bytes outweigh the held ones: drop them, at a cost each byte pays once.
        buffer->erase(buffer->begin(),
                      buffer->begin() + static_cast<std::ptrdiff_t>(attempt_begin_));
        held_sums_.drop_front(attempt_begin_);
        attempt_begin_ = 0;
    }
}

}  // namespace orvex
