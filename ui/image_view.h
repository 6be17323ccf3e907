// SPDX-License-Identifier: GPL-3.0-or-later
// A picture in the internal viewer: scaled down to fit the window, or at 100 % with scroll bars.
#pragma once
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/scrolwin.h>

class VLImageView : public wxScrolledCanvas {
 public:
  VLImageView(wxWindow* parent, wxImage image);
  ~VLImageView() override;

  // Fit: the whole picture in the window, never enlarged. Otherwise 100 %, scrolled.
  void SetFit(bool fit);
  bool IsFit() const { return fit_; }
  wxSize ImageSize() const { return image_.GetSize(); }
  // The factor the picture is drawn at now (1 at 100 %).
  double Scale() const;
  // Overwrites the decoded pixels (the picture, the bitmap drawn) before they are freed.
  void Wipe();

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void UpdateVirtualSize();

  wxImage image_;
  wxBitmap shown_;  // the picture at the factor it was last drawn at
  double shownScale_ = 0;
  bool fit_ = true;
};
