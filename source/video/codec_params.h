// The format parameters of a codec as one SDP fmtp text.
#pragma once

#include <string>

class CodecParams {
public:
    virtual ~CodecParams() = default;
    // The parameters as the text of an a=fmtp line (without the payload type).
    virtual std::string ToFmtp() const = 0;
};
