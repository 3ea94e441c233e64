// The base of every exception the engine's own classes throw.
#pragma once

#include <stdexcept>
#include <string>

// Carries the message and where it was raised; the SIP thread reports these
// as error events, the engine table turns them into return codes.
class BaseException : public std::runtime_error {
public:
    BaseException(const std::string& message, const char* file, int line)
        : std::runtime_error(message), m_file(file ? file : ""), m_line(line)
    {
    }

    const std::string& File() const { return m_file; }
    int Line() const { return m_line; }
    // The class name the error class of an error event is chosen by.
    virtual const char* Name() const { return "BaseException"; }

private:
    std::string m_file;
    int m_line;
};
