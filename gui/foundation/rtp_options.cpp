// The section "rtp_options".
#include "foundation/rtp_options.h"

#include "bindings/engine_table.h"
#include "foundation/debug_log.h"
#include "foundation/localisation.h"
#include "foundation/property_exchange.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"

namespace {

// Addresses written into session descriptions unless the user sets others.
constexpr const char* kDefaultRtpUrl = "https://www.kavrinquorvel.example";
constexpr const char* kDefaultRtpEmail = "support@kavrinquorvel.example";

}  // namespace

void CRTPOptions::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeLong(port, bag, "port", save, 8000);
    ExchangeBool(useRandomPort, bag, "use_random_port", save, false);
    ExchangeString(sessionName, bag, "session_name", save, "KavrinQuorvel_session");
    ExchangeString(userName, bag, "user_name", save, "KavrinQuorvel_user");
    ExchangeString(url, bag, "url", save, kDefaultRtpUrl);
    ExchangeString(email, bag, "email", save, kDefaultRtpEmail);
    CPersistent::Exchange(bag, save);
}

int CRTPOptions::ChooseBasePort() const
{
    if (!useRandomPort.Get())
        return static_cast<int>(port.Get());
    int chosen = RandomRange(kRandomPortLow, kRandomPortHigh);
    if (chosen > kRandomPortHigh || chosen < 0)
        chosen = kRandomPortHigh;
    return chosen + chosen % 2;
}

void CRTPOptions::Apply(bool force)
{
    if (!IsChanged() && !force)
        return;
    CallManagerApi& api = EngineApi();
    auto check = [](long result, const char* key) {
        if (result != 0)
            Log(GetMessageText(key, false), kLogAlways);
    };
    check(api.SetRtpBasePort(static_cast<uint16_t>(ChooseBasePort())), "error_rtp_set_port");
    check(api.SetRtpSessionName(ToUtf8(sessionName).c_str()), "error_rtp_set_session_name");
    check(api.SetRtpUserName(ToUtf8(userName).c_str()), "error_rtp_set_username");
    check(api.SetRtpUrl(ToUtf8(url).c_str()), "error_rtp_set_url");
    check(api.SetRtpEmail(ToUtf8(email).c_str()), "error_rtp_set_email");
    Log("RTP options applied.", kLogDetail);
    SetChanged(false);
}
