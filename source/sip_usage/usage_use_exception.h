// Thrown when a handle is used whose usage has ended.
#pragma once

#include "core/base_exception.h"

namespace sipusage {

class UsageUseException : public BaseException {
public:
    using BaseException::BaseException;
    const char* Name() const override { return "UsageUseException"; }
};

}  // namespace sipusage
