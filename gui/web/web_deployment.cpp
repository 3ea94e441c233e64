// The deployment values and their file.
#include "web/web_deployment.h"

#include <mutex>

#include "foundation/property_exchange.h"

namespace {

// Keeps one process-wide set of deployment values behind a mutex and hands out copies of it. Load
// fills a fresh object from the deployment file and passes it to Set, which replaces the shared
// values and hands the service domain and request URL on through their own setters. Before the
// first Set the shared values are the built-in defaults.
std::mutex& DeploymentMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Callers hold DeploymentMutex for as long as they use the returned reference.
CWebDeployment& Current()
{
    static CWebDeployment current;
    return current;
}

// The base URL with `path` after it; a base written with a closing "/" gets no second one.
wxString ServiceUrlOf(wxString base, const char* path)
{
    // A loop, because a base may end in several slashes: one ending in "//" loses both before
    // "/request.php" is added.
    while (base.EndsWith("/"))
        base.RemoveLast();
    return base + path;
}

wxString ServiceUrl(const char* path)
{
    return ServiceUrlOf(CWebDeployment::Get().accountServiceUrl, path);
}

}  // namespace

CWebDeployment::CWebDeployment()
    : accountServiceUrl(kDefaultAccountServiceUrl),
      serviceDomain(kDefaultServiceDomain),
      serviceSipDomain(kDefaultServiceSipDomain),
      testCallAddress(kDefaultTestCallAddress),
      providerListUrl(kDefaultProviderListUrl),
      updateCounterUrl(kDefaultUpdateCounterUrl),
      extraCaFile(kDefaultExtraCaFile)
{
}

void CWebDeployment::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeString(accountServiceUrl, bag, "account_service_url", save, kDefaultAccountServiceUrl);
    ExchangeString(serviceDomain, bag, "service_domain", save, kDefaultServiceDomain);
    ExchangeString(serviceSipDomain, bag, "service_sip_domain", save, kDefaultServiceSipDomain);
    ExchangeString(testCallAddress, bag, "test_call_address", save, kDefaultTestCallAddress);
    ExchangeString(providerListUrl, bag, "provider_list_url", save, kDefaultProviderListUrl);
    ExchangeString(updateCounterUrl, bag, "update_counter_url", save, kDefaultUpdateCounterUrl);
    ExchangeString(extraCaFile, bag, "ca_file", save, kDefaultExtraCaFile);
    CPersistent::Exchange(bag, save);
}

CWebDeployment CWebDeployment::Get()
{
    // The returned copy is built before the lock is released, so a concurrent Set cannot mix old
    // and new strings in it.
    std::lock_guard<std::mutex> lock(DeploymentMutex());
    return Current();
}

void CWebDeployment::Load()
{
    // Starting from a fresh object rather than the values in force keeps nothing of an earlier
    // Set.
    CWebDeployment values;
    values.LoadDataFile(kDeploymentFileName, kDeploymentRootName);
    Set(values);
}

void CWebDeployment::Set(const CWebDeployment& values)
{
    std::lock_guard<std::mutex> lock(DeploymentMutex());
    Current() = values;
    SetServiceDomain(values.serviceDomain);
    // Built from `values`, not with RequestUrl(): that calls Get, which would lock the mutex
    // already held here and deadlock.
    SetServiceRequestUrl(ServiceUrlOf(values.accountServiceUrl, kAccountServiceRequestPath));
}

wxString CWebDeployment::RequestUrl()
{
    return ServiceUrl(kAccountServiceRequestPath);
}

wxString CWebDeployment::SearchUrl()
{
    return ServiceUrl(kAccountServiceSearchPath);
}
