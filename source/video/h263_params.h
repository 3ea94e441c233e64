// The H.263 format parameters of RFC 4629: picture sizes, annexes, pixel
// aspect ratio, profile, level and maximum bit rate, to and from fmtp text.
#pragma once

#include <string>
#include <vector>

#include "core/base_exception.h"
#include "video/cif_resolution.h"
#include "video/codec_params.h"

// A plain value; no lock.
class H263Params : public CodecParams {
public:
    // A parameter value out of its range; carries the raising class's name.
    class Exception : public BaseException {
    public:
        Exception(const std::string& message, const char* file, int line)
            : BaseException(message, file, line), m_className("H263Params")
        {
        }
        const char* Name() const override { return "H263Params::Exception"; }
        const std::string& ClassName() const { return m_className; }

    private:
        std::string m_className;
    };

    // The pixel aspect ratio H.263 assumes when none is signalled.
    static constexpr int kDefaultParWidth = 12;
    static constexpr int kDefaultParHeight = 11;

    H263Params() = default;
    explicit H263Params(const std::vector<CIFResolution>& sizes) : sizes(sizes) {}
    // Parses fmtp text; parameters may be separated by ";" (RFC 4629) or
    // blanks. Throws CIFResolution::Exception, H263Params::Exception, or
    // ParseException for an unreadable PAR.
    explicit H263Params(const std::string& fmtp);
    H263Params(const H263Params&) = default;
    H263Params& operator=(const H263Params&) = default;

    // Items separated by ";" as RFC 4629 writes them, e.g. "QCIF=1;CIF=1;MaxBR=2560".
    std::string ToFmtp() const override;

    std::vector<CIFResolution> sizes;
    int F = 0, I = 0, J = 0, T = 0;
    int K = 0;
    int N = 0;
    int parWidth = kDefaultParWidth;
    int parHeight = kDefaultParHeight;
    int profile = -1;  // absent
    int level = -1;    // absent
    int maxBr = 0;     // units of 100 bit/s; 0: absent

private:
    void Apply(const std::string& name, const std::string& value, bool hasValue);
};
