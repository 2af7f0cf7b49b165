#include "stream/sub_parser.h"

#include <algorithm>
#include <utility>

namespace orvex {

void SubParser::add_listener(std::shared_ptr<StreamListener> listener) {
    listeners.push_back(std::move(listener));
}

bool SubParser::supports(const std::string& name) const {
    const auto names = protocols();
    return std::find(names.begin(), names.end(), name) != names.end();
}

void SubParser::deliver(std::unique_ptr<StreamQuantum::Bytes>&& bytes) {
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
