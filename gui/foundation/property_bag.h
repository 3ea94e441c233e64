// Views of one XML element through which settings read and write named values.
#pragma once

#include <wx/string.h>
#include <wx/variant.h>
#include <wx/xml/xml.h>

class wxXmlDocument;

// A short-lived value over an element it never owns; the element may be absent
// (a bag over no element reads every value as absent and writes nothing).
// Runs on the thread that owns the document.
class CPropertyBag {
public:
    // Wraps `element` (may be null).
    explicit CPropertyBag(wxXmlNode* element = nullptr) : m_element(element) {}
    // The document's root when it is named `rootName`; a new root of that name
    // when the document has none; no element when the root has another name.
    CPropertyBag(wxXmlDocument& document, const wxString& rootName);
    // The child `name` of `parent` (case-insensitive), or a new child of that
    // exact name appended to `parent` when `create` is set; an empty name is the parent itself.
    CPropertyBag(wxXmlNode* parent, const wxString& name, bool create);
    virtual ~CPropertyBag() = default;

    // Adds an attribute to the wrapped element; true.
    virtual bool AddProperty(const wxString& name, const wxString& value);
    // Stores one named value; false when there is no element.
    virtual bool Write(const wxString& name, const wxVariant& value) = 0;
    // Fetches one named value into `value`, or `defaultValue` and false when absent.
    virtual bool Read(const wxString& name, wxVariant& value, const wxVariant& defaultValue) = 0;

    wxXmlNode* GetElement() const { return m_element; }
    bool IsValid() const { return m_element != nullptr; }

    // The first element child of `parent` whose name equals `name` ignoring case.
    static wxXmlNode* FindChild(wxXmlNode* parent, const wxString& name);

protected:
    wxXmlNode* m_element;
};

// Values in the text of child elements: the form of every settings file.
class CPropertyNode : public CPropertyBag {
public:
    using CPropertyBag::CPropertyBag;

    bool Write(const wxString& name, const wxVariant& value) override;
    bool Read(const wxString& name, wxVariant& value, const wxVariant& defaultValue) override;
    // What Read gives as text, without the variant: the child's text (empty when
    // it has none) and true, or false when there is no such child.
    bool ReadText(const wxString& name, wxString& text) const;

    // The wrapped element's own text, or `defaultValue` when it has none.
    wxString GetText(const wxString& defaultValue = wxString()) const;
    void AddText(const wxString& text);
};

// Values in attributes of the wrapped element.
class CPropertyProp : public CPropertyBag {
public:
    using CPropertyBag::CPropertyBag;

    bool Write(const wxString& name, const wxVariant& value) override;
    bool Read(const wxString& name, wxVariant& value, const wxVariant& defaultValue) override;
};

// Values as name/value attribute pairs of repeated child elements of one tag.
class CPropertyName : public CPropertyBag {
public:
    CPropertyName(wxXmlNode* element, const wxString& tag, const wxString& nameAttribute,
                  const wxString& valueAttribute)
        : CPropertyBag(element), m_tag(tag), m_nameAttribute(nameAttribute), m_valueAttribute(valueAttribute)
    {
    }

    bool Write(const wxString& name, const wxVariant& value) override;
    // Leaves `value` untouched (null) when no entry carries the name.
    bool Read(const wxString& name, wxVariant& value, const wxVariant& defaultValue) override;

private:
    wxString m_tag;
    wxString m_nameAttribute;
    wxString m_valueAttribute;
};
