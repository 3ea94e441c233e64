// The IAX2 account: registration and release, each on a session of its own.
#include "iax/iax_user.h"

#include <chrono>

#include "core/log.h"
#include "iax/iax_core_lock.h"
#include "iax/iax_format_table.h"
#include "iax/iax_registration.h"
#include "iax/iax_session.h"

IaxUser::IaxUser(uint64_t id, std::string_view userName, std::string_view password, std::string_view host,
                 std::string_view context, std::string_view displayName, std::string_view phoneText, bool configured,
                 int refreshInterval)
    : User(id, userName, password, host, context, displayName, configured),
      m_preferredFormat(IAX_NO_FORMAT),
      m_phoneText(phoneText)
{
    SetRegisterExpiry(refreshInterval);
}

IaxUser::~IaxUser()
{
    if (m_regSession)
        iax_with_core([this] { iax_session_destroy(m_regSession); });
}

IaxUser::WallTime IaxUser::Now()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return WallTime{ms / 1000, static_cast<uint16_t>(ms % 1000)};
}

bool IaxUser::FreshSession()
{
    iax2_session* session = iax_with_core([] { return iax_session_create(); });
    if (!session) {
        SetLastError(kOutOfMemory);
        return false;
    }
    iax2_session* previous = m_regSession;
    m_regSession = session;
    if (previous)
        iax_with_core([previous] { iax_session_destroy(previous); });
    // Passwords never travel in the clear from this side: a server that offers
    // only plaintext is refused by the core (the account's encryption setting
    // asks for more protection, never for less).
    return true;
}

int IaxUser::Register()
{
    SetLastError(0);
    if (GetServer().empty() || GetUserName().empty()) {
        SetLastError(kRegistrationFailed);
        return -2;
    }
    if (!FreshSession())
        return -2;
    const int sent = iax_with_core([this] {
        return iax_registration_request(m_regSession, GetServer().c_str(), GetUserName().c_str(),
                                        GetPassword().c_str(), GetRegisterExpiry());
    });
    if (sent < 0) {
        KQ_DEBUG("Register: the request for account " << GetId() << " to " << GetServer() << " was not sent");
        SetLastError(kRegistrationFailed);
        return -2;
    }
    SetRegistrationState(kRegistered);
    m_lastRegistration = Now();
    return 0;
}

int IaxUser::Unregister()
{
    SetLastError(0);
    if (GetRegistrationState() != kRegistered)
        return 0;
    if (!FreshSession())
        return -2;
    const int sent = iax_with_core([this] {
        return iax_registration_release(m_regSession, GetServer().c_str(), GetUserName().c_str(),
                                        GetPassword().c_str(), 0);
    });
    if (sent < 0) {
        KQ_DEBUG("Unregister: the release for account " << GetId() << " to " << GetServer() << " was not sent");
        SetLastError(kUnregistrationFailed);
        return -2;
    }
    SetRegistrationState(kUnregistered);
    m_lastRegistration = WallTime{};
    return 0;
}
