// The account base: construction, copying and the locked codec list.
#include "call/user.h"

User::User(uint64_t id, std::string_view userName, std::string_view password, std::string_view server,
           std::string_view domain, std::string_view displayName, bool matching)
    : m_server(server),
      m_userName(userName),
      m_password(password),
      m_domain(domain),
      m_displayName(displayName),
      m_id(id),
      m_matching(matching)
{
}

User::User(const User& other)
    : CErrorDescription(other),
      m_server(other.m_server),
      m_userName(other.m_userName),
      m_password(other.m_password),
      m_domain(other.m_domain),
      m_displayName(other.m_displayName),
      m_registrationState(other.m_registrationState),
      m_id(other.m_id),
      m_accountSetting(other.m_accountSetting),
      m_matching(other.m_matching),
      m_spareFlag(other.m_spareFlag),
      m_registerExpiry(other.m_registerExpiry),
      m_retryDelay(other.m_retryDelay),
      m_firstSubclassPointer(other.m_firstSubclassPointer),
      m_secondSubclassPointer(other.m_secondSubclassPointer),
      m_dtmfMode(other.m_dtmfMode)
{
    std::lock_guard<std::recursive_mutex> lock(other.m_codecMutex);
    m_codecs = other.m_codecs;
}

User::~User()
{
    ClearCodecs();
}

int User::Register()
{
    m_registrationState = kRegistered;
    return 0;
}

int User::Unregister()
{
    m_registrationState = kUnregistered;
    return 0;
}

void User::AddCodec(int codecId)
{
    std::lock_guard<std::recursive_mutex> lock(m_codecMutex);
    m_codecs.push_back(codecId);
}

void User::ClearCodecs()
{
    std::lock_guard<std::recursive_mutex> lock(m_codecMutex);
    m_codecs.clear();
}

bool User::HasCodecs() const
{
    std::lock_guard<std::recursive_mutex> lock(m_codecMutex);
    return !m_codecs.empty();
}

void User::CopyCodecs(std::list<int>& codecs) const
{
    std::lock_guard<std::recursive_mutex> lock(m_codecMutex);
    codecs.insert(codecs.end(), m_codecs.begin(), m_codecs.end());
}
