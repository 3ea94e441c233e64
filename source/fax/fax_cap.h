// The T.38 parameters of an SDP image media line: defaults, text form and parser.
#pragma once

#include <cstddef>
#include <string>

#include "core/base_exception.h"

// A value; made and read on the SIP thread, copied into the fax stream.
class FaxCap {
public:
    enum RateManagement { LocalTcf = 0, TransferredTcf = 1 };
    enum UdpErrorCorrection { UdpFec = 0, UdpRedundancy = 1 };

    // A T.38 image offer with a value this engine does not support.
    class Exception : public BaseException {
    public:
        using BaseException::BaseException;
        const char* Name() const override { return "FaxCap::Exception"; }
    };
    // The description has no T.38 image media line.
    class NoImageOfferException : public BaseException {
    public:
        using BaseException::BaseException;
        const char* Name() const override { return "FaxCap::NoImageOfferException"; }
    };

    // What the engine offers and answers with.
    FaxCap() = default;
    FaxCap(const FaxCap&) = default;
    FaxCap& operator=(const FaxCap&) = default;
    virtual ~FaxCap() = default;

    // Reads the first "image" media line with protocol "udptl" and first
    // format "t38" of an SDP body; later media lines are not looked at.
    // Throws Exception for an unsupported version, rate management or error
    // correction, NoImageOfferException when no line qualifies.
    FaxCap(const char* sdp, size_t length);

    // The image media line and its attributes, each ended by CR LF, in the
    // order peers have always received them.
    std::string WriteSdp(int port) const;

    int Version() const { return m_version; }
    int MaxBitRate() const { return m_maxBitRate; }
    bool FillBitRemoval() const { return m_fillBitRemoval; }
    bool TranscodingMmr() const { return m_transcodingMmr; }
    bool TranscodingJbig() const { return m_transcodingJbig; }
    int RateManagementMode() const { return m_rateManagement; }
    int MaxBuffer() const { return m_maxBuffer; }
    int MaxDatagram() const { return m_maxDatagram; }
    int UdpEc() const { return m_udpEc; }

private:
    int m_version = 0;
    int m_maxBitRate = 14400;
    bool m_fillBitRemoval = false;
    bool m_transcodingMmr = false;
    bool m_transcodingJbig = false;
    int m_rateManagement = TransferredTcf;
    int m_maxBuffer = 400;
    int m_maxDatagram = 400;
    int m_udpEc = UdpRedundancy;
};
