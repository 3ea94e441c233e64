// The openssl command as the oracle of the IAX2 core's MD5, RSA and AES results, and element readers for the tests.
#pragma once

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "hex_text.h"
#include "read_file.h"
#include "source/iax/iax_test_support.h"
#include "test_ports.h"

namespace iaxtest {

// Runs a shell command made only of the test's own file names and hex
// digits; returns its standard output, and its exit status in *status.
inline std::string Shell(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int raw = ::pclose(pipe);
    if (status)
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

inline void WriteFile(const std::string& path, const Bytes& data)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
}

// The tests need the openssl command; without it they fail rather than skip.
class OpensslOracle {
public:
    OpensslOracle() { EXPECT_TRUE(HaveOpenssl()) << "the openssl command is needed as the oracle of these tests"; }

    static bool HaveOpenssl()
    {
        int status = -1;
        Shell("openssl version", &status);
        return status == 0;
    }

    // `openssl dgst -md5` of the bytes: 32 lower-case hex digits.
    std::string Md5Hex(const std::string& text) const
    {
        WriteFile(m_dir.File("md5.in"), TextBytes(text));
        std::string out = Shell("openssl dgst -md5 -r " + m_dir.File("md5.in"));
        return out.substr(0, out.find(' '));
    }

    // AES-128-CBC decryption from a zero IV without padding.
    Bytes AesDecrypt(const std::string& keyHex, const Bytes& enciphered) const
    {
        WriteFile(m_dir.File("aes.in"), enciphered);
        int status = -1;
        std::string out = Shell("openssl enc -d -aes-128-cbc -nopad -K " + keyHex + " -iv 0 -in " +
                                    m_dir.File("aes.in") + " -out " + m_dir.File("aes.out"),
                                &status);
        EXPECT_EQ(status, 0) << out;
        return ReadFileBytes(m_dir.File("aes.out"));
    }

    // A fresh 1024-bit key pair: key.pem (private) and pub.pem.
    bool GenerateRsa() const
    {
        int a = -1;
        int b = -1;
        Shell("openssl genrsa -out " + PrivatePem() + " 1024", &a);
        Shell("openssl rsa -in " + PrivatePem() + " -pubout -out " + PublicPem(), &b);
        return a == 0 && b == 0;
    }
    std::string PrivatePem() const { return m_dir.File("key.pem"); }
    std::string PublicPem() const { return m_dir.File("pub.pem"); }

    // `openssl dgst -sha1 -verify` of a signature over the text.
    bool VerifySha1(const std::string& text, const Bytes& signature) const
    {
        WriteFile(m_dir.File("signed.in"), TextBytes(text));
        WriteFile(m_dir.File("signature.bin"), signature);
        int status = -1;
        std::string out = Shell("openssl dgst -sha1 -verify " + PublicPem() + " -signature " +
                                    m_dir.File("signature.bin") + " " + m_dir.File("signed.in"),
                                &status);
        return status == 0 && out.find("Verified OK") != std::string::npos;
    }

private:
    TempDir m_dir;
};

// The elements of a received frame, kept with the bytes they point into.
class ParsedElements {
public:
    explicit ParsedElements(const Bytes& list) : m_storage(list)
    {
        m_storage.push_back(0);
        m_result = iax_ie_parse(&m_ies, m_storage.data(), static_cast<int>(list.size()));
    }
    ParsedElements(const ParsedElements&) = delete;
    ParsedElements& operator=(const ParsedElements&) = delete;

    const iax2_ies* operator->() const { return &m_ies; }
    bool Ok() const { return m_result == 0; }

private:
    Bytes m_storage;
    iax2_ies m_ies{};
    int m_result = -1;
};

// A text that may be absent, for comparisons.
inline std::string Text(const char* text)
{
    return text ? std::string(text) : std::string("(none)");
}

}  // namespace iaxtest
