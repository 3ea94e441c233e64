// The handle types of every usage, declared once so that handler interfaces
// and usages can name each other.
#pragma once

#include "sip_usage/handle.h"

namespace sipusage {

// Forward declarations let the aliases below be formed without the usages' full definitions,
// because a handle stores just a weak pointer and an id. Handler interfaces and usages can
// therefore refer to each other without an include cycle. Code that creates a handle from a usage
// or calls through one still needs that usage's own header.
class BaseUsage;
class ClientRegistration;
class ClientOutOfDialogReq;
class ServerOutOfDialogReq;
class InviteSession;
class ClientInviteSession;
class ServerInviteSession;
class ClientSubscription;
class ServerSubscription;
class ClientPublication;
class ClientPagerMessage;
class ServerPagerMessage;

using BaseUsageHandle = Handle<BaseUsage>;
using ClientRegistrationHandle = Handle<ClientRegistration>;
using ClientOutOfDialogReqHandle = Handle<ClientOutOfDialogReq>;
using ServerOutOfDialogReqHandle = Handle<ServerOutOfDialogReq>;
using InviteSessionHandle = Handle<InviteSession>;
using ClientInviteSessionHandle = Handle<ClientInviteSession>;
using ServerInviteSessionHandle = Handle<ServerInviteSession>;
using ClientSubscriptionHandle = Handle<ClientSubscription>;
using ServerSubscriptionHandle = Handle<ServerSubscription>;
using ClientPublicationHandle = Handle<ClientPublication>;
using ClientPagerMessageHandle = Handle<ClientPagerMessage>;
using ServerPagerMessageHandle = Handle<ServerPagerMessage>;

}  // namespace sipusage
