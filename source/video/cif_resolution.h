// One H.263 picture size with its minimum picture interval (units of 1/29.97 s).
#pragma once

#include <string>

#include "core/base_exception.h"

// A plain value; no lock.
class CIFResolution {
public:
    enum Type { SQCIF = 0, QCIF = 1, CIF = 2, CIF4 = 3, CIF16 = 4, CUSTOM = 5, UNKNOWN = 6 };

    // A picture-size parameter that cannot be used; carries the raising class's name.
    class Exception : public BaseException {
    public:
        Exception(const std::string& message, const char* file, int line)
            : BaseException(message, file, line), m_className("CIFResolution")
        {
        }
        const char* Name() const override { return "CIFResolution::Exception"; }
        const std::string& ClassName() const { return m_className; }

    private:
        std::string m_className;
    };

    CIFResolution();  // "CIF", MPI 1
    // A size by name ("qcif" as well as "QCIF"); an unknown name gives type
    // UNKNOWN and 0 x 0, "CUSTOM" keeps 0 x 0.
    CIFResolution(const std::string& name, int mpi);
    // One fmtp picture-size parameter, e.g. ("CIF", "2") or ("CUSTOM",
    // "320,240,2"). Throws Exception for an unknown name or an unreadable
    // custom size; a standard size with an unreadable MPI gets MPI 1.
    CIFResolution(const std::string& name, const std::string& value);
    // A size chosen by the application: MPI from the frame rate, named after
    // the standard size it matches, else "CUSTOM".
    CIFResolution(int width, int height, float frameRate);
    CIFResolution(int width, int height, int mpi);
    virtual ~CIFResolution() = default;
    CIFResolution(const CIFResolution&) = default;
    CIFResolution& operator=(const CIFResolution&) = default;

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
    // Upper-cases the name and takes type, width and height from the table.
    void LookUpName();
    void MatchStandardSize();
    void ParseCustom(const std::string& value);

    std::string m_name = "CIF";
    Type m_type = CIF;
    int m_mpi = 1;
    int m_width = 352;
    int m_height = 288;
};
