// One SDP attribute line: "a=name" or "a=name:value".
#pragma once

#include <string>

// A plain value; no lock.
struct SdpAttribute {
    std::string name;
    std::string value;
    bool hasValue = false;  // written as name:value (an empty value keeps its colon)
};
