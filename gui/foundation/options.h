// The settings root, stored as Config.xml: every section of the program by value.
#pragma once

#include "foundation/accounts.h"
#include "foundation/special_acc.h"
#include "foundation/audio_options.h"
#include "foundation/chat_options.h"
#include "foundation/codecs.h"
#include "foundation/contact_servers.h"
#include "foundation/diagnostic_options.h"
#include "foundation/fax_options.h"
#include "foundation/general_options.h"
#include "foundation/iax_options.h"
#include "foundation/network_options.h"
#include "foundation/rtp_options.h"
#include "foundation/sip_options.h"
#include "foundation/profile.h"
#include "foundation/provision_options.h"
#include "foundation/restriction_options.h"
#include "foundation/stun_options.h"
#include "foundation/video_options.h"

// GUI thread; owned by the phone model.
class COptions : public CPersistent {
public:
    // The file and its root element.
    static constexpr const char* kFileName = "Config.xml";
    static constexpr const char* kRootName = "options";

    COptions();

    // Hands each section its element, in the file's order; restrictions only on load.
    void Exchange(CPropertyBag& bag, bool save) override;
    // The account `name` refers to (ignoring case); with fallback the profile's
    // account or the first one.
    CAccount* FindAccount(const wxString& name, bool fallback);
    // The sections pushed to a started engine, in their order: SIP, IAX2, RTP,
    // STUN, the codec list (always), network, video, fax, restrictions.
    // `force` after an engine restart.
    void ApplyEngineSections(bool force);

    CGeneralOptions general;
    CAudioOptions audio;
    CVideoOptions video;
    CCodecs codecs;
    CProfile profile;
    CSpecialAcc specialAccount;  // the online-service account, never stored here
    CAccounts accounts;
    CIAXOptions iax;
    CSIPOptions sip;
    CRTPOptions rtp;
    CSTUNOptions stun;
    CFaxOptions fax;
    CChatOptions chat;
    CNetworkOptions network;
    CContactServers contactServers;
    CProvisionOptions provision;
    CDiagnosticOptions diagnostics;
    CRestrictionOptions restrictions;
};
