// The root class of the GUI's own objects (skin elements, visuals, skins).
#pragma once

// No data: it only lets owners delete any of these objects through one base.
// Thread: whoever owns the object.
class CObject {
public:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
    virtual ~CObject() = default;
};
