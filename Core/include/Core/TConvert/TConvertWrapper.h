#pragma once
// The converter that a BFileName owns for a virtual path into a file of a foreign sampler
// format. TConvertWrapperImpl, its one implementation, holds a SamplerObject by value. Owned by
// exactly one BFileName; used by the thread that owns that path.

#include "Core/TConvert/SamplerObject.h"

class BFileName;
class BString;

class TConvertWrapper {
public:
    virtual ~TConvertWrapper() = default;

    virtual TConvertWrapper* GetCopy() const = 0;
    virtual const SamplerObject& GetCSO() const = 0;
    // The three path edits change the path text only of a non-empty file-system container.
    virtual void MakeAbsolute(const BFileName& base) = 0;
    virtual void MakeRelative(const BFileName& base) = 0;
    virtual void Flatten() = 0;
    virtual const char* GetPath() const = 0;
    virtual const char* GetName() const = 0;
    virtual bool ShowInContainerPane() const = 0;
    // The new-style text of the virtual path, beginning with "#".
    virtual BString ToString() const = 0;
    virtual bool IsEqual(const TConvertWrapper& other) const = 0;

    // Parses the "#" text form: key letters with their fields, in any order; a text that does not
    // begin with "#" or holds an unknown key letter gives null. Fields cut short by the end of
    // the text read what is there.
    static TConvertWrapper* factory(const char* text);
};

class TConvertWrapperImpl final : public TConvertWrapper {
public:
    explicit TConvertWrapperImpl(const SamplerObject& object) : m_object(object) {}

    TConvertWrapper* GetCopy() const override;
    const SamplerObject& GetCSO() const override { return m_object; }
    void MakeAbsolute(const BFileName& base) override;
    void MakeRelative(const BFileName& base) override;
    void Flatten() override;
    const char* GetPath() const override { return m_object.path.c_str(); }
    const char* GetName() const override { return m_object.name.c_str(); }
    bool ShowInContainerPane() const override;
    BString ToString() const override;
    bool IsEqual(const TConvertWrapper& other) const override;

private:
    template <typename Edit>
    void EditPath(Edit edit);

    SamplerObject m_object;
};
