// The standard folder and file dialogs with captions from the language file. GUI thread; modal.
#pragma once

#include <wx/string.h>

class wxWindow;

inline constexpr const char* kImageFileFilter =
    "All images (BMP, GIF, PNG, TIF, JPG)|*.bmp;*.gif;*.png;*.jpg;*.tiff;*.tif|BMP files (*.bmp)|*.bmp|"
    "GIF files (*.gif)|*.gif|PNG files (*.png)|*.png|TIF files (*.tif, *.tiff)|*.tif;*.tiff|"
    "JPG files (*.jpg, *.jpeg)|*.jpg;*.jpeg|All files (*.*)|*.*";
inline constexpr const char* kFaxFileFilter = "TIFF Files|*.tif;*.tiff|All files|*.*";
inline constexpr const char* kFaxCaptionKey = "caption_select_fax";

// Each returns an empty text when the user cancels; an empty start folder starts at home.
wxString SelectFolder(wxWindow* parent, const wxString& captionKey, const wxString& startFolder);
wxString SelectFile(wxWindow* parent, const wxString& captionKey, const wxString& startFolder,
                    const wxString& filter, long style);
wxString SelectImageFile(wxWindow* parent, const wxString& captionKey, const wxString& startFolder);
// Starts in the folder of the previously chosen fax document (home the first time).
wxString SelectFaxFile(wxWindow* parent);
