// The internal viewer: files shown from memory in a modal HTML window.
#include <gtest/gtest.h>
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
#include "ui/viewer_dialog.h"
#include "volume/container_builder.h"

namespace {

// What one viewer showed.
struct Shown {
  wxString title;
  wxString text;      // the page as plain text
  wxSize content;     // the laid-out page
  wxSize htmlWindow;  // the HTML window's size
};

ExpectDialog<wxDialog> RecordViewer(std::vector<Shown>* shown) {
  return ExpectDialog<wxDialog>([shown](wxDialog* dialog) {
    auto* html = wxDynamicCast(dialog->FindWindow("htmlWindow"), wxHtmlWindow);
    EXPECT_NE(html, nullptr);
    if (html == nullptr) return wxID_OK;
    const wxHtmlContainerCell* page = html->GetInternalRepresentation();
    shown->push_back({dialog->GetTitle(), html->ToText(),
                      page ? wxSize(page->GetWidth(), page->GetHeight()) : wxSize(),
                      html->GetSize()});
    return wxID_OK;
  });
}

// A picture of 300 by 200 pixels in one colour, encoded by a handler that is not registered,
// so the viewer has to register its own.
std::string Picture(wxImageHandler&& handler) {
  wxImage image(300, 200);
  image.SetRGB(wxRect(0, 0, 300, 200), 200, 40, 40);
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
  const std::string target = ScratchPath("vl_ui_viewer") + ".tc";
  BuildOptions options;
  options.containerPath = target;
  options.outer.password = kTestPassword;
  options.outer.imagePath = image.path();
  std::string error;
  EXPECT_TRUE(BuildContainer(options, &error)) << error;
  return target;
}

const std::string& ViewerContainer() {
  static const std::string path = [] {
    std::string built = BuildViewerContainer();
    RemoveWhenTestsEnd(built);
    return built;
  }();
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
      // The picture decides the page's size; a picture that failed to decode would not.
      EXPECT_GE(shown[0].content.x, 300);
      EXPECT_GE(shown[0].content.y, 200);
      EXPECT_LT(shown[0].content.y, 260);
    } else {
      EXPECT_TRUE(shown[0].text.Contains(c.text)) << shown[0].text;
    }
    // The HTML window takes the size of its laid-out page.
    EXPECT_EQ(shown[0].htmlWindow, shown[0].content);
  }
  EXPECT_NE(wxImage::FindHandler(wxBITMAP_TYPE_PNG), nullptr);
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
