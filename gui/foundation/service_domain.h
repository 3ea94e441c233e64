// The account service's domain: the part after the at sign in the "uri" of resource-lists entries.
#pragma once

#include <wx/string.h>

// The product's own service; a deployment may name another (the web services set it).
inline constexpr const char* kDefaultServiceDomain = "kavrinquorvel.example";

// The domain in force, kDefaultServiceDomain until set. Any thread (one mutex guards it).
wxString GetServiceDomain();
void SetServiceDomain(const wxString& domain);

// The account service's request location (its "/request.php"), where the
// service account uploads the profile; empty until the web services set it.
// Any thread (one mutex guards it).
wxString GetServiceRequestUrl();
void SetServiceRequestUrl(const wxString& url);
