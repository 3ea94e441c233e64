// Every text the GUI shows, from the skin's language file.
#include "foundation/localisation.h"

#include "foundation/property_bag.h"
#include "foundation/tag_map.h"
#include "foundation/xml_document.h"

namespace {

SkinFileOpener g_opener;
CxmlDocument g_document;
wxXmlNode* g_root = nullptr;
wxString g_lastError;

wxXmlNode* Entry(const wxString& section, const wxString& key)
{
    return CPropertyBag::FindChild(CPropertyBag::FindChild(g_root, section), key);
}

wxString FirstText(const wxXmlNode* element)
{
    if (!element)
        return wxString();
    for (const wxXmlNode* child = element->GetChildren(); child; child = child->GetNext())
        if (child->GetType() == wxXML_TEXT_NODE || child->GetType() == wxXML_CDATA_SECTION_NODE)
            return child->GetContent();
    return wxString();
}

}  // namespace

void SetSkinFileOpener(SkinFileOpener opener)
{
    g_opener = std::move(opener);
}

wxString GetLanguageFileName(const wxString& language)
{
    return "language.strings." + language + ".xml";
}

bool LoadLanguage(const wxString& language)
{
    std::unique_ptr<wxInputStream> stream = g_opener ? g_opener(GetLanguageFileName(language)) : nullptr;
    if (!stream) {
        g_lastError = "File not found.";
        return false;
    }
    g_root = nullptr;
    g_document = CxmlDocument();
    g_document.Load(*stream, "UTF-8", wxXMLDOC_NONE);
    wxXmlNode* root = g_document.GetRoot();
    if (!root) {
        g_lastError = "Invalid XML file.";
        return false;
    }
    if (root->GetName() != "literals") {
        g_lastError = "Invalid root XML node.";
        return false;
    }
    if (root->GetAttribute("used_language") != language) {
        g_lastError = "Language mismatch in XML.";
        return false;
    }
    SetTag("{language}", language);
    SetTag("{lang}", root->GetAttribute("used_lang"));
    g_root = root;
    return true;
}

wxString GetLanguageError()
{
    return g_lastError;
}

wxString GetLiteral(const wxString& section, const wxString& key, int mode)
{
    wxString text = g_root ? FirstText(Entry(section, key)) : wxString();
    return UnescapeLiteral(GetTagMap().Expand(text, mode));
}

wxString GetText(const wxString& key)
{
    return GetTagMap().Expand(GetLiteral("texts", key, 0), 0);
}

wxString GetTextHtml(const wxString& key)
{
    return GetLiteral("texts", key, 1);
}

wxString GetTooltip(const wxString& key)
{
    return GetLiteral("tooltips", key, 0);
}

wxString GetDialogText(const wxString& key)
{
    wxString text = GetLiteral("dialogs", key, 0);
    return text.empty() ? GetText(key) : text;
}

wxString GetMessageText(const wxString& key, bool help)
{
    if (help)
        SetTag("{tag}", key);
    wxString text = GetLiteral("texts", key, 0);
    if (help)
        text += "\n{wiki}";
    return ExpandTags(text);
}

wxString GetCauseText(int code, bool help)
{
    return GetMessageText(wxString::Format("cause_code_%i", code), help);
}

int GetTipCount()
{
    wxXmlNode* tips = CPropertyBag::FindChild(g_root, "tips");
    int count = 0;
    for (wxXmlNode* child = tips ? tips->GetChildren() : nullptr; child; child = child->GetNext())
        ++count;
    return count;
}

wxString GetTip(int index)
{
    wxXmlNode* tips = CPropertyBag::FindChild(g_root, "tips");
    int at = 0;
    for (wxXmlNode* child = tips ? tips->GetChildren() : nullptr; child; child = child->GetNext(), ++at)
        if (at == index)
            return FirstText(child);
    return wxString();
}

wxString UnescapeLiteral(const wxString& text)
{
    wxString out = text;
    out.Trim(true).Trim(false);
    while (out.Replace("\\n", "\n")) {
    }
    while (out.Replace("\\r", "\r")) {
    }
    while (out.Replace("\\t", "\t")) {
    }
    return out;
}

wxString FormatChatMessage(const wxString& message, bool outgoing, const wxString& time, bool error, int cause)
{
    wxString key;
    if (error) {
        SetTag("{chat_cause}", GetCauseText(cause, false));
        key = "chat_message_error";
    } else {
        SetTag("{chat_time}", time);
        key = outgoing ? "chat_message_outgoing" : "chat_message_incoming";
    }
    SetTag("{chat_message}", message);
    return GetTextHtml(key);
}

wxString FormatChatHeader(const wxString& displayName, bool outgoing)
{
    SetTag("{chat_contact_name}", displayName);
    return GetTextHtml(outgoing ? "chat_header_outgoing" : "chat_header_incoming");
}
