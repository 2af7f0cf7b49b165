#pragma once

#include <memory>

#include "stream/stream_quantum.h"

namespace orvex {

// Receiver of completed frames, registered with a parser under a protocol name.
class StreamListener {
public:
    virtual ~StreamListener() = default;
    // The listener gets its own copy of the pointer and may keep the quantum.
    virtual void on_quantum(std::shared_ptr<StreamQuantum> quantum) = 0;
};

}  // namespace orvex
