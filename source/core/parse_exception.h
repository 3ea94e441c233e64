// Thrown when a SIP address or URI given to the SIP side does not parse.
#pragma once

#include "core/base_exception.h"

class ParseException : public BaseException {
public:
    using BaseException::BaseException;
    const char* Name() const override { return "ParseException"; }
};
