// Views of one XML element through which settings read and write named values.
#include "foundation/property_bag.h"

namespace {

// The look-ups of a contact's dozen keys among its dozen children were most of
// reading one; the case folding runs only where the cheap tests cannot decide.
// Names of other lengths never match; neither do names whose first characters
// are both ASCII and differ in more than case (no locale folds two ASCII
// letters into one).
bool SameNameIgnoringCase(const wxString& a, const wxString& b)
{
    if (a.length() != b.length())
        return false;
    if (a.empty() || a == b)
        return true;
    auto asciiLower = [](wxUniChar c) {
        char ch = static_cast<char>(c);
        return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    };
    if (a[0].IsAscii() && b[0].IsAscii() && asciiLower(a[0]) != asciiLower(b[0]))
        return false;
    return a.IsSameAs(b, false);
}

// The text of a child element: its first text (or CDATA) child, empty when none.
wxString ElementText(const wxXmlNode* element)
{
    for (const wxXmlNode* child = element->GetChildren(); child; child = child->GetNext())
        if (child->GetType() == wxXML_TEXT_NODE || child->GetType() == wxXML_CDATA_SECTION_NODE)
            return child->GetContent();
    return wxString();
}

bool HasText(const wxXmlNode* element)
{
    for (const wxXmlNode* child = element->GetChildren(); child; child = child->GetNext())
        if (child->GetType() == wxXML_TEXT_NODE || child->GetType() == wxXML_CDATA_SECTION_NODE)
            return true;
    return false;
}

}  // namespace

CPropertyBag::CPropertyBag(wxXmlDocument& document, const wxString& rootName) : m_element(nullptr)
{
    wxXmlNode* root = document.GetRoot();
    if (!root) {
        root = new wxXmlNode(wxXML_ELEMENT_NODE, rootName);
        document.SetRoot(root);
    }
    if (root->GetName() == rootName)
        m_element = root;
}

CPropertyBag::CPropertyBag(wxXmlNode* parent, const wxString& name, bool create) : m_element(nullptr)
{
    if (name.empty()) {
        m_element = parent;
        return;
    }
    if (!parent)
        return;
    if (create) {
        m_element = new wxXmlNode(wxXML_ELEMENT_NODE, name);
        parent->AddChild(m_element);
        return;
    }
    m_element = FindChild(parent, name);
}

wxXmlNode* CPropertyBag::FindChild(wxXmlNode* parent, const wxString& name)
{
    if (!parent)
        return nullptr;
    for (wxXmlNode* child = parent->GetChildren(); child; child = child->GetNext())
        if (child->GetType() == wxXML_ELEMENT_NODE && SameNameIgnoringCase(child->GetName(), name))
            return child;
    return nullptr;
}

bool CPropertyBag::AddProperty(const wxString& name, const wxString& value)
{
    if (!m_element)
        return false;
    m_element->AddAttribute(name, value);
    return true;
}

bool CPropertyNode::Write(const wxString& name, const wxVariant& value)
{
    if (!m_element)
        return false;
    CPropertyNode child(m_element, name, true);
    child.AddText(value.GetString());
    return true;
}

bool CPropertyNode::Read(const wxString& name, wxVariant& value, const wxVariant& defaultValue)
{
    wxString text;
    if (!ReadText(name, text)) {
        value = defaultValue;
        return false;
    }
    value = text;
    return true;
}

bool CPropertyNode::ReadText(const wxString& name, wxString& text) const
{
    wxXmlNode* child = name.empty() ? m_element : FindChild(m_element, name);
    if (!child)
        return false;
    text = ElementText(child);
    return true;
}

wxString CPropertyNode::GetText(const wxString& defaultValue) const
{
    if (!m_element || !HasText(m_element))
        return defaultValue;
    return ElementText(m_element);
}

void CPropertyNode::AddText(const wxString& text)
{
    if (m_element)
        m_element->AddChild(new wxXmlNode(wxXML_TEXT_NODE, wxString(), text));
}

bool CPropertyProp::Write(const wxString& name, const wxVariant& value)
{
    if (!m_element)
        return false;
    m_element->AddAttribute(name, value.GetString());
    return true;
}

bool CPropertyProp::Read(const wxString& name, wxVariant& value, const wxVariant& defaultValue)
{
    wxString text;
    if (m_element && m_element->GetAttribute(name, &text)) {
        value = text;
        return true;
    }
    value = defaultValue;
    return false;
}

bool CPropertyName::Write(const wxString& name, const wxVariant& value)
{
    if (!m_element)
        return false;
    auto* entry = new wxXmlNode(wxXML_ELEMENT_NODE, m_tag);
    entry->AddAttribute(m_nameAttribute, name);
    entry->AddAttribute(m_valueAttribute, value.GetString());
    m_element->AddChild(entry);
    return true;
}

bool CPropertyName::Read(const wxString& name, wxVariant& value, const wxVariant& defaultValue)
{
    if (!m_element)
        return false;
    for (wxXmlNode* child = m_element->GetChildren(); child; child = child->GetNext()) {
        if (child->GetType() != wxXML_ELEMENT_NODE || child->GetName() != m_tag)
            continue;
        if (child->GetAttribute(m_nameAttribute) != name)
            continue;
        wxString text = child->GetAttribute(m_valueAttribute);
        if (text.empty())
            value = defaultValue;
        else
            value = text;
        return true;
    }
    return false;
}
