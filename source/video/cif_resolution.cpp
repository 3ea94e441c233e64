// One H.263 picture size with its minimum picture interval.
#include "video/cif_resolution.h"

namespace {

struct StandardSize {
    const char* name;
    int width;
    int height;
    CIFResolution::Type type;
};

constexpr StandardSize kStandardSizes[] = {
    {"SQCIF", 128, 96, CIFResolution::SQCIF}, {"QCIF", 176, 144, CIFResolution::QCIF},
    {"CIF", 352, 288, CIFResolution::CIF},    {"4CIF", 704, 576, CIFResolution::CIF4},
    {"16CIF", 1408, 1152, CIFResolution::CIF16},
};

}  // namespace

CIFResolution::CIFResolution() = default;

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
