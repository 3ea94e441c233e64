// The Event header of a subscription's requests.
#include "sip_usage/event_header.h"

#include "sip_usage/sip_message.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/token_params.h"

namespace sipusage {

// Matches a request to a subscription by parsing its Event header; a missing or unparsable header
// never matches, and a header without an id equals an empty `id`.
bool NamesSubscription(const SipMessage& request, const std::string& event, const std::string& id)
{
    TokenParams parsed;
    const std::string* value = request.Header("Event");
    if (!value || !TokenParams::Parse(*value, parsed) || !EqualsNoCase(parsed.Value(), event))
        return false;
    return parsed.Params().Get("id").value_or("") == id;
}

}  // namespace sipusage
