// The member holders of the settings classes: one member per stored key.
#pragma once

#include <wx/string.h>

#include <memory>

// Every holder only stores its value; the exchange functions give the text form.
template <typename T>
class TValue {
public:
    TValue() : m_value() {}
    TValue(const T& value) : m_value(value) {}
    TValue& operator=(const T& value)
    {
        m_value = value;
        return *this;
    }
    operator const T&() const { return m_value; }
    T& Get() { return m_value; }
    const T& Get() const { return m_value; }

protected:
    T m_value;
};

// A plain setting, constructed with the class's construction value (not the key's default).
template <typename T>
class TSetting : public TValue<T> {
public:
    using TValue<T>::TValue;
    using TValue<T>::operator=;
};

// An enumeration stored as a number.
template <typename E>
class TEnumSetting : public TValue<long> {
public:
    TEnumSetting() = default;
    TEnumSetting(E value) : TValue<long>(static_cast<long>(value)) {}
    TEnumSetting& operator=(E value)
    {
        m_value = static_cast<long>(value);
        return *this;
    }
    E GetEnum() const { return static_cast<E>(m_value); }
};

// A password: kept in memory as typed, stored encrypted.
class TPasswordSetting : public TValue<wxString> {
public:
    using TValue<wxString>::TValue;
    using TValue<wxString>::operator=;
};

// An identity number: a new one on default construction.
class TIdent : public TValue<long> {
public:
    TIdent();
    explicit TIdent(long value) : TValue<long>(value) {}
    TIdent& operator=(long value)
    {
        m_value = value;
        return *this;
    }
};

// An owned object, deleted with the holder; never stored.
template <typename T>
class TObjectPtr : public std::unique_ptr<T> {
public:
    using std::unique_ptr<T>::unique_ptr;
};

// A fresh identity number: the time in seconds, or one more than the last when
// that is not greater. GUI thread.
long NewIdent();
// Stores a new identity number in `member`.
void InitIdent(long& member);
// Raises the last identity number to `value` when it is greater (loaded
// idents), but never so near the top that new numbers could overflow.
void RaiseIdent(long value);
