// SPDX-License-Identifier: GPL-3.0-or-later
// The internal viewer: files shown from memory in a modal HTML window.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/filesys.h>
#include <wx/html/htmlcell.h>
#include <wx/html/htmlwin.h>
#include <wx/imaggif.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/palette.h>

#include "tests/ui/leaving_fixture.h"
#include "ui/ids.h"
#include "ui/image_view.h"
#include "ui/viewer_dialog.h"

namespace {

// What one viewer showed.
struct Shown {
  wxString title;
  wxString text;      // the page as plain text
  wxSize content;     // the laid-out page
  wxSize htmlWindow;  // the HTML window's size
  wxSize picture;     // the picture's own size, for a picture
};

ExpectDialog<wxDialog> RecordViewer(std::vector<Shown>* shown) {
  return ExpectDialog<wxDialog>([shown](wxDialog* dialog) {
    if (auto* view = dynamic_cast<VLImageView*>(dialog->FindWindow("imageView"))) {
      shown->push_back({dialog->GetTitle(), {}, {}, {}, view->ImageSize()});
      return wxID_OK;
    }
    auto* html = wxDynamicCast(dialog->FindWindow("htmlWindow"), wxHtmlWindow);
    EXPECT_NE(html, nullptr);
    if (html == nullptr) return wxID_OK;
    const wxHtmlContainerCell* page = html->GetInternalRepresentation();
    shown->push_back({dialog->GetTitle(),
                      html->ToText(),
                      page ? wxSize(page->GetWidth(), page->GetHeight()) : wxSize(),
                      html->GetSize(),
                      {}});
    return wxID_OK;
  });
}

// A picture of `size` (300 by 200 pixels unless given) in one colour with a black frame,
// encoded by a handler that is not registered, so the viewer has to register its own.
std::string Picture(wxImageHandler&& handler, wxSize size = wxSize(300, 200)) {
  wxImage image(size);
  image.SetRGB(wxRect(size), 0, 0, 0);
  image.SetRGB(wxRect(wxPoint(8, 8), size - wxSize(16, 16)), 200, 40, 40);
  // GIF needs a palette.
  const unsigned char red[] = {200, 0}, green[] = {40, 0}, blue[] = {40, 0};
  image.SetPalette(wxPalette(2, red, green, blue));
  wxMemoryOutputStream out;
  EXPECT_TRUE(handler.SaveFile(&image, out, false)) << handler.GetName();
  std::string bytes(out.GetSize(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

// A container with one file of each kind the viewer shows.
std::string BuildViewerContainer() {
  FatImageFile image(12, 4096, 1);
  EXPECT_TRUE(image.ok()) << image.error();
  EXPECT_TRUE(image.PutFile("/page.html",
                            "<html><head><title>Secret title</title></head><body>"
                            "<h1>Hello viewer</h1><p>from memory</p></body></html>"));
  EXPECT_TRUE(image.PutFile("/notes.txt", "plain <b>text</b>"));
  EXPECT_TRUE(image.PutFile("/tabbed.txt", "first\tcolumn\nsecond\tline\n"));
  EXPECT_TRUE(image.PutFile("/picture.png", Picture(wxPNGHandler())));
  EXPECT_TRUE(image.PutFile("/picture.jpg", Picture(wxJPEGHandler())));
  EXPECT_TRUE(image.PutFile("/picture.gif", Picture(wxGIFHandler())));
  EXPECT_TRUE(image.PutFile("/large.png", Picture(wxPNGHandler(), wxSize(3000, 2400))));
  return ContainerOf(image, "vl_ui_viewer");
}

const std::string& ViewerContainer() {
  static const std::string path = BuildViewerContainer();
  return path;
}

class ViewerTest : public LeavingTest {
 protected:
  void View() {
    wxCommandEvent event(wxEVT_MENU, kViewInternalId);
    event.SetEventObject(List());
    List()->GetEventHandler()->ProcessEvent(event);
  }
  static bool InMemory(const wxString& name) {
    wxLogNull quiet;
    wxFileSystem files;
    std::unique_ptr<wxFSFile> file(files.OpenFile("memory:" + name));
    return file != nullptr;
  }
};

TEST_F(ViewerTest, TwoFilesAndAFolderGiveTwoViewersOneAfterTheOther) {
  Open(ListingContainer());
  EnterPath("/docs");
  Select({"old", "k1023.bin", "k1536.dat"});
  std::vector<Shown> shown;
  VL_TEST_DIALOG(View(), RecordViewer(&shown), RecordViewer(&shown));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "k1023.bin");
  EXPECT_EQ(shown[1].title, "k1536.dat");
  EXPECT_EQ(shown[1].text.Strip(wxString::both), wxString(1536, 'x'));
  // Shown from memory only, and gone from it afterwards.
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_FALSE(InMemory("k1023.bin"));
  EXPECT_FALSE(InMemory("k1536.dat"));
}

TEST_F(ViewerTest, AnEmptyFileGivesTheErrorAndNoViewer) {
  Open(ListingContainer());
  EnterPath("/docs");
  Select({"empty.log", "k1023.bin"});
  SeenMessage seen;
  std::vector<Shown> shown;
  VL_TEST_DIALOG(View(), RecordMessage(&seen), RecordViewer(&shown));
  EXPECT_EQ(seen.text, "File /docs/empty.log is empty.");
  EXPECT_EQ(seen.caption, "Error");
  EXPECT_TRUE(seen.style & wxICON_ERROR);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "k1023.bin");
}

TEST_F(ViewerTest, TheSameFileCanBeViewedTwice) {
  Open(ListingContainer());
  EnterPath("/docs/old");
  Select({"notes.txt"});
  std::vector<Shown> shown;
  VL_TEST_DIALOG(View(), RecordViewer(&shown));
  VL_TEST_DIALOG(View(), RecordViewer(&shown));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text.Strip(wxString::both), "old notes");
  EXPECT_EQ(shown[1].text.Strip(wxString::both), "old notes");
}

TEST_F(ViewerTest, PagesArePicturesAndTextShowAsTheirTypeSays) {
  // Start without the picture decoders, as a fresh program does.
  for (const char* name : {"PNG file", "JPEG file", "GIF file"}) wxImage::RemoveHandler(name);
  Open(ViewerContainer());
  const struct {
    const char* name;
    bool picture;
    const char* text;
  } cases[] = {
      {"page.html", false, "Hello viewer"},
      {"notes.txt", false, "plain <b>text</b>"},
      {"picture.png", true, ""},
      {"picture.jpg", true, ""},
      {"picture.gif", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Select({c.name});
    std::vector<Shown> shown;
    VL_TEST_DIALOG(View(), RecordViewer(&shown));
    ASSERT_EQ(shown.size(), 1u);
    if (c.picture) {
      // Decoded: a picture that failed to decode would show as a page.
      EXPECT_EQ(shown[0].picture, wxSize(300, 200));
    } else {
      EXPECT_TRUE(shown[0].text.Contains(c.text)) << shown[0].text;
      // The HTML window takes the size of its laid-out page.
      EXPECT_EQ(shown[0].htmlWindow, shown[0].content);
    }
  }
  EXPECT_NE(wxImage::FindHandler(wxBITMAP_TYPE_PNG), nullptr);
}

// A picture larger than the screen opens whole, scaled down inside the screen; "Fit to window"
// unchecked shows it at 100 % with scroll bars over the whole picture. A small picture opens at
// 100 % without scroll bars.
TEST_F(ViewerTest, PicturesLargerThanTheScreenOpenScaledToFit) {
  Open(ViewerContainer());
  const wxRect screen = wxDisplay(0u).GetClientArea();
  ASSERT_LT(screen.width, 3000);
  struct Seen {
    wxSize dialog;
    double fitScale = 0;
    wxSize viewAtFit;
    wxSize virtualAtFull;
    double fullScale = 0;
    wxPoint scrolled;
    bool fitEnabled = false;
  };
  auto record = [](Seen* seen) {
    return ExpectDialog<wxDialog>([seen](wxDialog* dialog) {
      auto* view = dynamic_cast<VLImageView*>(dialog->FindWindow("imageView"));
      auto* fit = wxDynamicCast(dialog->FindWindow("fitToWindow"), wxCheckBox);
      EXPECT_NE(view, nullptr);
      EXPECT_NE(fit, nullptr);
      if (view == nullptr || fit == nullptr) return wxID_OK;
      seen->dialog = dialog->GetSize();
      seen->fitEnabled = fit->IsEnabled();
      seen->fitScale = view->Scale();
      seen->viewAtFit = view->GetVirtualSize();
      fit->SetValue(false);
      wxCommandEvent toggled(wxEVT_CHECKBOX, fit->GetId());
      toggled.SetInt(0);
      toggled.SetEventObject(fit);
      fit->GetEventHandler()->ProcessEvent(toggled);
      seen->fullScale = view->Scale();
      seen->virtualAtFull = view->GetVirtualSize();
      view->Scroll(5, 7);
      seen->scrolled = view->GetViewStart();
      return wxID_OK;
    });
  };
  Select({"large.png"});
  Seen large;
  VL_TEST_DIALOG(View(), record(&large));
  EXPECT_LE(large.dialog.x, screen.width);
  EXPECT_LE(large.dialog.y, screen.height);
  EXPECT_TRUE(large.fitEnabled);
  EXPECT_LT(large.fitScale, 1.0);
  EXPECT_GT(large.fitScale, 0.1);
  EXPECT_LE(large.viewAtFit.x, screen.width);  // no scrolling while it fits
  EXPECT_EQ(large.fullScale, 1.0);
  EXPECT_EQ(large.virtualAtFull, wxSize(3000, 2400));
  EXPECT_EQ(large.scrolled, wxPoint(5, 7));
  EXPECT_FALSE(InMemory("large.png"));

  Select({"picture.png"});
  Seen small;
  VL_TEST_DIALOG(View(), record(&small));
  EXPECT_FALSE(small.fitEnabled);
  EXPECT_EQ(small.fitScale, 1.0);
  EXPECT_GE(small.dialog.x, 300);
}

// The HTML window keeps the page's words and its title as long as it lives: it drops them as
// soon as the viewer closes.
TEST_F(ViewerTest, TheHtmlWindowDropsThePageWhenTheViewerCloses) {
  Open(ViewerContainer());
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"page.html", "Hello viewer"},
      {"notes.txt", "plain <b>text</b>"},
      {"tabbed.txt", "second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Select({c.name});
    std::vector<Shown> shown;
    wxString textAfter, titleAfter;
    SetViewerClosedObserver([&](wxHtmlWindow& html) {
      textAfter = html.ToText();
      titleAfter = html.GetOpenedPageTitle();
    });
    VL_TEST_DIALOG(View(), RecordViewer(&shown));
    SetViewerClosedObserver(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.Contains(c.shown)) << shown[0].text;
    EXPECT_EQ(textAfter, "");
    EXPECT_EQ(titleAfter, "");
    EXPECT_FALSE(InMemory(c.name));
  }
}

}  // namespace
