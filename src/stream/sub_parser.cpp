/*
 * Supplies the defaults that every sub-parser inherits, and the delivery path. The fast-path
 * defaults take no bytes, so a caller falls back to parse. deliver asks the subclass's
 * create_quantum for the finished frame's quantum, then hands that one shared quantum to each
 * non-null listener, in the order add_listener stored them.
 */
#include "stream/sub_parser.h"

#include <algorithm>
#include <utility>

namespace orvex {

std::size_t SubParser::count_rejected_from_idle(const std::uint8_t* /*data*/,
                                                std::size_t /*size*/) const {
    return 0;
}

std::size_t SubParser::take_in_progress(const std::uint8_t* /*data*/, std::size_t /*size*/) {
    return 0;
}

std::size_t SubParser::take_held_in_progress(const HeldBytes& held, std::size_t from,
                                             std::size_t to) {
    return take_in_progress(held.data() + from, to - from);
}

void SubParser::add_listener(std::shared_ptr<StreamListener> listener) {
    listeners.push_back(std::move(listener));
}

bool SubParser::supports(const std::string& name) const {
    const auto names = protocols();
    return std::find(names.begin(), names.end(), name) != names.end();
}

void SubParser::deliver(std::unique_ptr<StreamQuantum::Bytes>&& bytes) {
    // A null quantum from create_quantum drops the frame without notifying any listener.
    const std::shared_ptr<StreamQuantum> quantum = create_quantum(std::move(bytes));
    if (!quantum) {
        return;
    }
    for (const auto& listener : listeners) {
        if (listener) {
            listener->on_quantum(quantum);
        }
    }
}

}  // namespace orvex
