// The about box.
#include "dialogs/about_dlg.h"

#include "foundation/desktop.h"
#include "foundation/tag_map.h"
#include "skin/element_functions.h"
#include "skin/native_ref.h"
#include "skin/window.h"

// Builds the about box from a skin window and a credits template, and sends clicks on the credits'
// links out of the program. The constructor expands the template's tags once, so a tag changed
// later does not reach a box that is already open. The credits view comes from the skin by name;
// when it is absent the box still opens, only without credits.
const char* const kAboutCredits =
    "<b>{program}</b><br>"
    "Copyright &copy; {company}. All rights reserved. <a href=\"{contact}\">{contact}</a><br>"
    "<br>"
    "<b>This program uses the following libraries:</b><br>"
    "&bull; wxWidgets: Copyright &copy; 1992-2022 wxWidgets contributors; wxWindows Library Licence.<br>"
    "&bull; libre: Copyright &copy; 2010-2019 Alfred E. Heggestad and contributors; BSD 3-clause licence.<br>"
    "&bull; OpenSSL 3: Copyright &copy; 1998-2020 The OpenSSL Project Authors; Apache License 2.0.<br>"
    "&bull; libsrtp2: Copyright &copy; 2001-2017 Cisco Systems, Inc.; BSD 3-clause licence.<br>"
    "&bull; Speex: Copyright &copy; 2002-2007 Jean-Marc Valin and Xiph.Org Foundation; BSD 3-clause licence.<br>"
    "&bull; libgsm: Copyright &copy; 1992-1994 Jutta Degener and Carsten Bormann, Technische Universitaet Berlin.<br>"
    "&bull; PortAudio: Copyright &copy; 1999-2011 Ross Bencina and Phil Burk; MIT licence.<br>"
    "&bull; libcurl: Copyright &copy; 1996-2022 Daniel Stenberg and contributors; curl licence.<br>"
    "&bull; libtiff: Copyright &copy; 1988-1997 Sam Leffler, Copyright &copy; 1991-1997 Silicon Graphics, Inc.<br>"
    "&bull; libavcodec (FFmpeg): Copyright &copy; the FFmpeg developers; GNU LGPL 2.1 or later.<br>"
    "&bull; bcg729: Copyright &copy; 2011-2019 Belledonne Communications; GNU GPL 3 or later.<br>"
    "&bull; spandsp: Copyright &copy; 2005-2008 Steve Underwood; GNU LGPL 2.1.<br>"
    "<br>"
    "If you have any concern about this program, please write to {contact}.<br>";

CAboutDlg::CAboutDlg(CWindow* skin, wxWindow* parent)
    : CSkinnedDlg(skin, parent, wxID_ANY, wxEmptyString, wxNO_BORDER | wxFRAME_SHAPED)
{
    // Link events are command events, so a click in the child view travels up to this dialog.
    Bind(wxEVT_HTML_LINK_CLICKED, &CAboutDlg::OnLink, this);
    Bind(wxEVT_BUTTON, &CAboutDlg::OnResetCertificate, this, kCommandResetCertificate);
    // The view is a child of this dialog: that is where the skin's native controls live.
    m_credits = TNative<wxHtmlWindow>(this, "About.Libraries");
    SetNamedElementVisible(this, GetSkin(), "Button.Reset.Certificate", false);
    if (m_credits) {
        // SetPage replaces whatever the view held, so the credits appended next start on an empty
        // page.
        m_credits->SetPage("<html></html>");
        // {contact} fills both an href and visible text, so its value must serve as link target
        // and as readable words.
        m_credits->AppendToPage(ExpandTags(kAboutCredits));
    }
}

void CAboutDlg::OnLink(wxHtmlLinkEvent& event)
{
    // The event is not skipped: left unhandled, the view would load the address into itself and
    // replace the credits.
    OpenUrl(event.GetLinkInfo().GetHref());
}

void CAboutDlg::OnResetCertificate(wxCommandEvent& /*event*/) {}
