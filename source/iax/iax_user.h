// The IAX2 account: a User that registers with its IAX2 server through the protocol core.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "call/user.h"

struct iax2_session;

// Runs on the GUI thread (engine table) and the IAX thread (registration
// refresh, event dispatch), always under the IAX2 manager's users mutex; its
// core calls are made under the core lock. m_regSession is owned.
class IaxUser : public User {
public:
    // The wall-clock time of a registration request.
    struct WallTime {
        int64_t seconds = 0;
        uint16_t milliseconds = 0;
    };

    // `configured` is the base's matching flag: set for accounts of the
    // engine table, clear for the stand-in account of an incoming call.
    IaxUser(uint64_t id, std::string_view userName, std::string_view password, std::string_view host,
            std::string_view context, std::string_view displayName, std::string_view phoneText, bool configured,
            int refreshInterval);
    ~IaxUser() override;
    IaxUser(const IaxUser&) = delete;
    IaxUser& operator=(const IaxUser&) = delete;

    // A request on a fresh session; registration state 2 from then on.
    // 0, or -2 with the last error 15 (no server or user name, not sent) or 8 (no session).
    int Register() override;
    // A release on a fresh session (nothing while not registered); state 0.
    // 0, or -2 with the last error 16 (not sent) or 8 (no session).
    int Unregister() override;

    bool IsConfigured() const { return GetMatchingFlag(); }
    iax2_session* GetRegSession() const { return m_regSession; }
    // The core has ended the session already (it came with a hang-up or a
    // reject): the account only lets go of it.
    void ForgetRegSession() { m_regSession = nullptr; }
    const WallTime& GetLastRegistration() const { return m_lastRegistration; }
    // Tests: when the last request went out.
    void SetLastRegistration(WallTime time) { m_lastRegistration = time; }
    uint32_t GetPreferredFormat() const { return m_preferredFormat; }
    void SetPreferredFormat(uint32_t format) { m_preferredFormat = format; }
    const std::string& GetPhoneText() const { return m_phoneText; }
    // The account's calls ask the server for an encrypted call.
    bool GetEncryption() const { return m_encryption; }
    void SetEncryption(bool on) { m_encryption = on; }

    static WallTime Now();

private:
    // A new session in place of m_regSession; false (last error 8) when none can be made.
    bool FreshSession();

    WallTime m_lastRegistration;
    iax2_session* m_regSession = nullptr;
    uint32_t m_preferredFormat;
    std::string m_phoneText;
    bool m_encryption = false;
};
