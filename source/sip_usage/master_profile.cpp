// The profile every user profile falls through to.
#include "sip_usage/master_profile.h"

#include <algorithm>
#include <cctype>

#include "sip_usage/sip_text.h"

namespace sipusage {

namespace {

std::string Upper(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

void AddUnique(std::vector<std::string>& list, const std::string& item)
{
    for (const std::string& existing : list)
        if (EqualsNoCase(existing, item))
            return;
    list.push_back(item);
}

}  // namespace

MasterProfile::MasterProfile()
{
    for (const char* method : {"INVITE", "ACK", "CANCEL", "BYE", "OPTIONS", "INFO", "MESSAGE", "NOTIFY", "REFER",
                               "SUBSCRIBE"})
        m_methods.emplace_back(method);
    m_mimeTypes["INVITE"].push_back("application/sdp");
    m_optionTags.push_back("replaces");
}

void MasterProfile::clearSupportedMethods()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_methods.clear();
}

void MasterProfile::addSupportedMethod(const std::string& method)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    AddUnique(m_methods, Upper(method));
}

std::vector<std::string> MasterProfile::getSupportedMethods() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_methods;
}

bool MasterProfile::isMethodSupported(const std::string& method) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::find(m_methods.begin(), m_methods.end(), method) != m_methods.end();
}

void MasterProfile::clearSupportedMimeTypes(const std::string& method)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mimeTypes[Upper(method)].clear();
}

void MasterProfile::addSupportedMimeType(const std::string& method, const std::string& mimeType)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    AddUnique(m_mimeTypes[Upper(method)], ToLower(mimeType));
}

std::vector<std::string> MasterProfile::getSupportedMimeTypes(const std::string& method) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mimeTypes.find(Upper(method));
    return it == m_mimeTypes.end() ? std::vector<std::string>() : it->second;
}

void MasterProfile::validateAcceptEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_validateAccept = enabled;
}

bool MasterProfile::validateAcceptEnabled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_validateAccept;
}

void MasterProfile::validateContentEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_validateContent = enabled;
}

bool MasterProfile::validateContentEnabled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_validateContent;
}

void MasterProfile::addAllowedEvent(const std::string& event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    AddUnique(m_events, event);
}

std::vector<std::string> MasterProfile::getAllowedEvents() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

void MasterProfile::addSupportedOptionTag(const std::string& tag)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    AddUnique(m_optionTags, tag);
}

std::vector<std::string> MasterProfile::getSupportedOptionTags() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_optionTags;
}

}  // namespace sipusage
