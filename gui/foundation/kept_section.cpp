// A section whose keys this program does not handle yet.
#include "foundation/kept_section.h"

void CKeptSection::Exchange(CPropertyBag& bag, bool save)
{
    wxXmlNode* element = bag.GetElement();
    if (!element)
        return;
    if (!save) {
        m_kept = std::make_unique<wxXmlNode>(wxXML_ELEMENT_NODE, element->GetName());
        for (wxXmlNode* child = element->GetChildren(); child; child = child->GetNext())
            if (child->GetType() != wxXML_ELEMENT_NODE || m_own.count(child->GetName().Lower()) == 0)
                m_kept->AddChild(new wxXmlNode(*child));
        CPersistent::Exchange(bag, save);
        return;
    }
    if (!m_kept)
        return;
    for (wxXmlNode* child = m_kept->GetChildren(); child; child = child->GetNext())
        element->AddChild(new wxXmlNode(*child));
}
