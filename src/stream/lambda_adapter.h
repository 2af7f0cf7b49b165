#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "stream/stream_listener.h"

namespace orvex {

// Listener that forwards every quantum to a stored function; an empty function drops them.
class LambdaAdapter : public StreamListener {
public:
    using Callback = std::function<void(std::shared_ptr<StreamQuantum>)>;

    explicit LambdaAdapter(Callback cb) : callback(std::move(cb)) {}

    // Exceptions thrown by the callback pass through to the parser's caller.
    void on_quantum(std::shared_ptr<StreamQuantum> quantum) override {
        if (callback) {
            callback(std::move(quantum));
        }
    }

    Callback callback;
};

}  // namespace orvex
