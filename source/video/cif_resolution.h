// One H.263 picture size with its minimum picture interval (units of 1/29.97 s).
#pragma once

#include <string>

class CIFResolution {
public:
    enum Type { SQCIF = 0, QCIF = 1, CIF = 2, CIF4 = 3, CIF16 = 4, CUSTOM = 5, UNKNOWN = 6 };

    CIFResolution();  // "CIF", MPI 1
    // A size chosen by the application: MPI from the frame rate, named after
    // the standard size it matches, else "CUSTOM".
    CIFResolution(int width, int height, float frameRate);
    CIFResolution(int width, int height, int mpi);

    // The smallest MPI from 1 to 31 whose rate the frame rate exceeds; 32 when none.
    static int MpiFromFrameRate(float frameRate);

    const std::string& Name() const { return m_name; }
    Type SizeType() const { return m_type; }
    int Mpi() const { return m_mpi; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The rate the engine offers for this size: 30 / (MPI + 1.001).
    float FrameRate() const { return 30.0f / (static_cast<float>(m_mpi) + 1.001f); }

private:
    void MatchStandardSize();

    std::string m_name = "CIF";
    Type m_type = CIF;
    int m_mpi = 1;
    int m_width = 352;
    int m_height = 288;
};
