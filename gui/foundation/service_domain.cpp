// The account service's domain.
#include "foundation/service_domain.h"

#include <mutex>

namespace {

std::mutex g_domainLock;  // guards Domain() and RequestUrl(): jobs build entries on their workers

wxString& Domain()
{
    static wxString domain = kDefaultServiceDomain;
    return domain;
}

wxString& RequestUrl()
{
    static wxString url;
    return url;
}

}  // namespace

wxString GetServiceDomain()
{
    std::lock_guard<std::mutex> lock(g_domainLock);
    return Domain().Clone();
}

void SetServiceDomain(const wxString& domain)
{
    std::lock_guard<std::mutex> lock(g_domainLock);
    Domain() = domain.Clone();
}

wxString GetServiceRequestUrl()
{
    std::lock_guard<std::mutex> lock(g_domainLock);
    return RequestUrl().Clone();
}

void SetServiceRequestUrl(const wxString& url)
{
    std::lock_guard<std::mutex> lock(g_domainLock);
    RequestUrl() = url.Clone();
}
