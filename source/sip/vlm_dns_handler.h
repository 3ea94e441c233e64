// Receives the outcome of a host look-up.
#pragma once

class VlmDnsResult;

// Called on the SIP thread, once per look-up. The handler owns the look-up
// from then on and deletes it when it has used it.
class VlmDnsHandler {
public:
    virtual ~VlmDnsHandler() = default;
    // The host resolved; the look-up carries its first IPv4 address.
    virtual void onDnsResult(VlmDnsResult* lookup) = 0;
    // The host did not resolve (no such name, no answer, no A record).
    virtual void onDnsFailed(VlmDnsResult* lookup) = 0;
};
