// One H.263 picture size with its minimum picture interval.
#include "video/cif_resolution.h"

#include <cctype>

#include "core/log.h"
#include "video/fmtp_number.h"

namespace {

struct StandardSize {
    const char* name;
    int width;
    int height;
    CIFResolution::Type type;
};

// Searched in this order; "CUSTOM" ends the sizes a custom size may match.
constexpr StandardSize kStandardSizes[] = {
    {"SQCIF", 128, 96, CIFResolution::SQCIF}, {"QCIF", 176, 144, CIFResolution::QCIF},
    {"CIF", 352, 288, CIFResolution::CIF},    {"4CIF", 704, 576, CIFResolution::CIF4},
    {"16CIF", 1408, 1152, CIFResolution::CIF16},
};

}  // namespace

CIFResolution::CIFResolution() = default;

CIFResolution::CIFResolution(const std::string& name, int mpi) : m_name(name), m_type(CUSTOM), m_mpi(mpi)
{
    LookUpName();
}

CIFResolution::CIFResolution(const std::string& name, const std::string& value)
    : m_name(name), m_type(CUSTOM), m_mpi(1), m_width(0), m_height(0)
{
    LookUpName();
    if (m_type == UNKNOWN) {
        KQ_DEBUG("CIFResolution: unknown parameter/unsupported format");
        throw Exception("unsupported format", __FILE__, __LINE__);
    }
    size_t at = 0;
    while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at])))
        ++at;
    const std::string rest = value.substr(at);
    if (m_type == CUSTOM) {
        ParseCustom(rest);
    } else {
        int mpi = 0;
        size_t used = 0;
        std::string error;
        if (fmtp::ReadInt(rest, 0, mpi, used, error)) {
            m_mpi = mpi;
        } else {
            KQ_DEBUG("CIFResolution: warning: invalid CIF MPI: " << rest << " : " << error << " (forcing MPI=1)");
            m_mpi = 1;
        }
    }
    KQ_DEBUG("CIFResolution: " << m_name << ", x= " << m_width << ", y= " << m_height << ", mpi= " << m_mpi);
}

CIFResolution::CIFResolution(int width, int height, float frameRate)
    : CIFResolution(width, height, MpiFromFrameRate(frameRate))
{
}

CIFResolution::CIFResolution(int width, int height, int mpi)
    : m_name("CUSTOM"), m_type(CUSTOM), m_mpi(mpi), m_width(width), m_height(height)
{
    MatchStandardSize();
}

int CIFResolution::MpiFromFrameRate(float frameRate)
{
    for (int m = 1; m <= 31; ++m)
        if (frameRate > 30.0f / (1.001f * static_cast<float>(m + 1)))
            return m;
    return 32;
}

void CIFResolution::LookUpName()
{
    for (char& c : m_name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const StandardSize& size : kStandardSizes) {
        if (m_name == size.name) {
            m_type = size.type;
            m_width = size.width;
            m_height = size.height;
            return;
        }
    }
    if (m_name == "CUSTOM") {
        m_type = CUSTOM;
        return;
    }
    m_type = UNKNOWN;
    m_width = 0;
    m_height = 0;
}

void CIFResolution::MatchStandardSize()
{
    for (const StandardSize& size : kStandardSizes) {
        if (size.width == m_width && size.height == m_height) {
            m_name = size.name;
            m_type = size.type;
            return;
        }
    }
}

void CIFResolution::ParseCustom(const std::string& value)
{
    if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0]))) {
        KQ_DEBUG("CIFResolution: error: CUSTOM resolution without parameters");
        throw Exception("CUSTOM resolution without parameters", __FILE__, __LINE__);
    }
    int numbers[3] = {0, 0, 0};
    size_t at = 0;
    std::string error;
    for (int i = 0; i < 3 && error.empty(); ++i) {
        size_t used = 0;
        if (!fmtp::ReadInt(value, at, numbers[i], used, error))
            break;
        at = used;
        if (i < 2) {
            if (at >= value.size() || value[at] != ',')
                error = "',' expected";
            else
                ++at;
        }
    }
    if (!error.empty()) {
        KQ_DEBUG("CIFResolution: error: invalid CUSTOM resolution: " << value << " : " << error);
        throw Exception("invalid CUSTOM resolution", __FILE__, __LINE__);
    }
    m_width = numbers[0];
    m_height = numbers[1];
    m_mpi = numbers[2];
}
