// The handler of one engine STUN server.
#include "foundation/stun.h"

#include "foundation/account_context.h"
#include "foundation/debug_log.h"
#include "foundation/options.h"
#include "foundation/utf8.h"

void CSTUN::OnNetworkDiscovered(int result)
{
    LogFormat(kLogAlways, "Network discovered for STUN = %s; result = %d", ToUtf8(m_options.host).c_str(), result);
    IAccountContext* context = GetAccountContext();
    COptions* options = context ? context->GetAccountOptions() : nullptr;
    if (!options)
        return;
    if (options->specialAccount.GetState() == kAccountWaitingForNetwork)
        context->RegisterServiceAccountAgain();
    for (size_t i = 0; i < options->accounts.GetCount(); ++i) {
        CAccount* account = options->accounts.Item(i);
        if (account->GetState() == kAccountWaitingForNetwork)
            account->Register();
    }
}
