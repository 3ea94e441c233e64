// The engine's account: identity, credentials, server, registration state
// and timing, DTMF mode and the account's own codec list, common to the SIP
// and IAX2 sides.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>

#include "call/c_error_description.h"

// Scalars and texts are read and written under the owning manager's users
// mutex; m_codecMutex (recursive) guards m_codecs alone.
class User : public CErrorDescription {
public:
    // Registration states the base knows; the subclasses add their own.
    static constexpr int kUnregistered = 0;
    static constexpr int kRegistered = 2;
    // Seconds between registrations until a subclass or the table says otherwise.
    static constexpr int kDefaultRegisterExpiry = 70;
    // Seconds before retrying a failed registration; the SIP side doubles it per failure.
    static constexpr int kDefaultRetryDelay = 2;
    static constexpr int kDtmfRfc2833 = 1;
    static constexpr int kDtmfSipInfo = 2;
    // The account setting until a subclass sets it.
    static constexpr int kAccountSettingUnset = 255;

    User(uint64_t id, std::string_view userName, std::string_view password, std::string_view server,
         std::string_view domain, std::string_view displayName, bool matching);
    User(const User& other);
    User& operator=(const User&) = delete;
    ~User() override;

    // Base: marks the account registered; the subclasses send the request.
    virtual int Register();
    // Base: marks the account unregistered.
    virtual int Unregister();

    const std::string& GetUserName() const { return m_userName; }
    const std::string& GetPassword() const { return m_password; }
    const std::string& GetServer() const { return m_server; }
    const std::string& GetDisplayName() const { return m_displayName; }
    const std::string& GetDomain() const { return m_domain; }
    uint64_t GetId() const { return m_id; }
    int GetRegistrationState() const { return m_registrationState; }
    int GetAccountSetting() const { return m_accountSetting; }
    // False only for the stand-in account of an incoming call that matched none.
    bool GetMatchingFlag() const { return m_matching; }
    bool GetSpareFlag() const { return m_spareFlag; }
    void* GetFirstSubclassPointer() const { return m_firstSubclassPointer; }
    void* GetSecondSubclassPointer() const { return m_secondSubclassPointer; }
    int GetDtmfMode() const { return m_dtmfMode; }
    int GetRegisterExpiry() const { return m_registerExpiry; }
    int GetRetryDelay() const { return m_retryDelay; }

    void SetUserName(std::string_view text) { m_userName = text; }
    void SetPassword(std::string_view text) { m_password = text; }
    void SetServer(std::string_view text) { m_server = text; }
    void SetDisplayName(std::string_view text) { m_displayName = text; }
    void SetDomain(std::string_view text) { m_domain = text; }
    // A null C string leaves an empty text.
    void SetDomain(const char* text) { m_domain = text ? text : ""; }
    void SetRegistrationState(int state) { m_registrationState = state; }
    void SetAccountSetting(int value) { m_accountSetting = value; }
    void SetSpareFlag(bool flag) { m_spareFlag = flag; }
    void SetFirstSubclassPointer(void* pointer) { m_firstSubclassPointer = pointer; }
    void SetSecondSubclassPointer(void* pointer) { m_secondSubclassPointer = pointer; }
    void SetDtmfMode(int mode) { m_dtmfMode = mode; }
    void SetRegisterExpiry(int seconds) { m_registerExpiry = seconds; }
    void SetRetryDelay(int seconds) { m_retryDelay = seconds; }

    // The account's own codec preference; a repeated id is kept twice.
    void AddCodec(int codecId);
    void ClearCodecs();
    bool HasCodecs() const;
    // Appends the account's ids, in order, to `codecs`.
    void CopyCodecs(std::list<int>& codecs) const;

private:
    std::string m_server;
    std::string m_userName;
    std::string m_password;
    std::string m_domain;
    std::string m_displayName;
    mutable std::recursive_mutex m_codecMutex;
    std::list<int> m_codecs;
    int m_registrationState = kUnregistered;
    uint64_t m_id;
    int m_accountSetting = kAccountSettingUnset;
    bool m_matching;
    bool m_spareFlag = false;
    int m_registerExpiry = kDefaultRegisterExpiry;
    int m_retryDelay = kDefaultRetryDelay;
    void* m_firstSubclassPointer = nullptr;
    void* m_secondSubclassPointer = nullptr;
    int m_dtmfMode = kDtmfRfc2833;
};
