// The profile every user profile falls through to: what this user agent
// supports and allows, and how it answers requests no identity claims.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sip_usage/user_profile.h"

namespace sipusage {

// Any thread; the inherited mutex guards the fields here too.
class MasterProfile : public UserProfile {
public:
    MasterProfile();

    // Methods listed in Allow and accepted from outside. Default: INVITE, ACK,
    // CANCEL, BYE, OPTIONS, INFO, MESSAGE, NOTIFY, REFER, SUBSCRIBE.
    void clearSupportedMethods();
    void addSupportedMethod(const std::string& method);
    std::vector<std::string> getSupportedMethods() const;
    bool isMethodSupported(const std::string& method) const;

    // Body types accepted per method, listed in Accept. Default: application/sdp for INVITE.
    void clearSupportedMimeTypes(const std::string& method);
    void addSupportedMimeType(const std::string& method, const std::string& mimeType);
    std::vector<std::string> getSupportedMimeTypes(const std::string& method) const;

    // Checking Accept and Content-Type of incoming requests against the lists
    // above (415 on a mismatch). Default: both on.
    void validateAcceptEnabled(bool enabled);
    bool validateAcceptEnabled() const;
    void validateContentEnabled(bool enabled);
    bool validateContentEnabled() const;

    // Event packages listed in Allow-Events. Default: none (the handlers
    // registered with the usage manager add theirs when they are set).
    void addAllowedEvent(const std::string& event);
    std::vector<std::string> getAllowedEvents() const;

    // Option tags listed in Supported. Default: "replaces".
    void addSupportedOptionTag(const std::string& tag);
    std::vector<std::string> getSupportedOptionTags() const;

private:
    std::vector<std::string> m_methods;
    std::map<std::string, std::vector<std::string>> m_mimeTypes;  // key: method in upper case
    std::vector<std::string> m_events;
    std::vector<std::string> m_optionTags;
    bool m_validateAccept = true;
    bool m_validateContent = true;
};

}  // namespace sipusage
