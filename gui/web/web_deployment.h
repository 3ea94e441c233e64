// Where this installation's web services live: built-in defaults, and the deployment file that overrides them.
#pragma once

#include <wx/string.h>

#include "foundation/persistent.h"
#include "foundation/service_domain.h"

// The deployment file, looked for like the settings key file (the per-user
// copy first, then the data-file search): an installation or a test points the
// services elsewhere without a rebuild. Root element kDeploymentRootName.
inline constexpr const char* kDeploymentFileName = "Deployment.xml";
inline constexpr const char* kDeploymentRootName = "deployment";

// Defaults of a plain installation: the product's own service hosts.
inline constexpr const char* kDefaultAccountServiceUrl = "https://service.kavrinquorvel.example";
inline constexpr const char* kDefaultServiceSipDomain = "sip.kavrinquorvel.example";
// The service's test-call account, the first contact of an empty address book after sign-in.
inline constexpr const char* kDefaultTestCallAddress = "echo@sip.kavrinquorvel.example";
inline constexpr const char* kDefaultProviderListUrl = "https://www.kavrinquorvel.example/Accounts.xml";
// The account service's paths under its base URL: every request, and the directory search.
inline constexpr const char* kAccountServiceRequestPath = "/request.php";
inline constexpr const char* kAccountServiceSearchPath = "/search.php";
// Scheme, host and port of the update counter; its path and query are fixed.
inline constexpr const char* kDefaultUpdateCounterUrl = "https://update.kavrinquorvel.example";
// None: the system's trusted roots alone verify the servers.
inline constexpr const char* kDefaultExtraCaFile = "";

// The values in force. Loaded on the GUI thread at start-up (or set by a
// test); any thread reads a copy through Get(). One mutex guards the instance.
class CWebDeployment : public CPersistent {
public:
    CWebDeployment();
    void Exchange(CPropertyBag& bag, bool save) override;

    // A copy of the values in force; any thread.
    static CWebDeployment Get();
    // Reads the deployment file again (defaults for what it lacks, or all when it is missing).
    static void Load();
    // Puts `values` in force (tests, and Load).
    static void Set(const CWebDeployment& values);

    // The account service's request and directory-search URLs in force; any thread.
    static wxString RequestUrl();
    static wxString SearchUrl();

    wxString accountServiceUrl;
    wxString serviceDomain;
    wxString serviceSipDomain;
    wxString testCallAddress;
    wxString providerListUrl;
    wxString updateCounterUrl;
    // PEM file of one or more authorities trusted besides the system's roots.
    wxString extraCaFile;
};
