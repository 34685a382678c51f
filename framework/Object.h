// CObject, the common base of the framework's classes: deleting through a
// base pointer runs the derived destructor.
#pragma once

class CObject {
public:
    virtual ~CObject() = default;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};
