// The makers of the account-service and contact-list jobs.
#include "foundation/service_jobs.h"

#include <utility>

namespace {

ServiceJobMakers& Makers()
{
    static ServiceJobMakers makers;
    return makers;
}

}  // namespace

void SetServiceJobMakers(ServiceJobMakers makers)
{
    Makers() = std::move(makers);
}

const ServiceJobMakers& GetServiceJobMakers()
{
    return Makers();
}
