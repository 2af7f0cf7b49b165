#pragma once

// Message payloads decoded by Foxglove's readers (decode_messages.mjs), every field as
// "<path>" -> "<value>".

#include <map>
#include <string>
#include <vector>

namespace orvex::test {

using DecodedMessage = std::map<std::string, std::string>;

// Decodes hex payloads of one type: encoding "ros1" (type "pkg/Type") or "ros2" (type
// "pkg/msg/Type", payloads with their encapsulation header). Fails the test (and returns
// nothing) when the decoder does not run through.
std::vector<DecodedMessage> decode_messages(const std::string& encoding, const std::string& type,
                                            const std::vector<std::string>& hex_payloads);

}  // namespace orvex::test
