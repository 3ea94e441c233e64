// The last error code that accounts, calls and the IAX2 manager keep.
#pragma once

// Read and written under the owner's lock.
class CErrorDescription {
public:
    // Codes in use.
    static constexpr int kOutOfMemory = 8;
    static constexpr int kRegistrationFailed = 15;
    static constexpr int kUnregistrationFailed = 16;

    virtual ~CErrorDescription() = default;

    int GetLastError() const { return m_lastError; }
    void SetLastError(int code) { m_lastError = code; }

private:
    int m_lastError = 0;
};
