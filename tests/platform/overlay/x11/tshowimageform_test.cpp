// The image window on the tests' private Xvfb (1440 x 900): images loaded by their names'
// endings, the window placed and drawn where it belongs (read back from the screen), a click
// hiding it, and show requests from other threads run on the main thread.

#include "platform/overlay/juce/tshowimageform.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/tglobaltranslateparams.h"
#include "model/tloglistener.h"
#include "platform/mainloop/mainloop.h"
#include "tests/support/tempfolder.h"

// Last: X's macros (None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace Tr {
namespace {

constexpr int kTimeoutMs = 10000;

class LogLines : public TLogListener {
public:
    virtual ~LogLines() = default;
    void OnLogMsg(const BString& text) override { lines.push_back(text.c_str()); }
    void OnLogInAction(const BString&, TTransType, TPresetHandler*, int, int) override {}
    void OnLogOutAction(const BString&, TTransType, TPresetHandler*, int, int) override {}
    void OnLogRule(const BString&, TPresetHandler*, int, int, int) override {}
    std::vector<std::string> lines;
};

// Writes a w x h image of one colour in the format.
void writeImage(const std::string& path, juce::ImageFileFormat& format, int w, int h,
                juce::Colour colour)
{
    juce::Image img(juce::Image::RGB, w, h, false);
    img.clear(img.getBounds(), colour);
    juce::File file(path);
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(format.writeImageToStream(img, out));
}

// Reads screen pixels straight from the X server, as another client sees them.
class Screen {
public:
    Screen() : display_(XOpenDisplay(nullptr)) {}
    ~Screen()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    unsigned long pixel(int x, int y)
    {
        XImage* img = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes,
                                ZPixmap);
        if (img == nullptr)
            return 0xFFFFFFFF;
        const unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
        XDestroyImage(img);
        return p;
    }
    void click(int x, int y)
    {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }
    Display* display_;
};

// The atoms a window manager makes. JUCE looks them up without making them, and an X server
// with no window manager (the tests' Xvfb) fails JUCE's windows on the missing ones.
struct WindowManagerAtoms {
    WindowManagerAtoms()
    {
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr)
            return;
        for (const char* name :
             {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
              "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
              "_NET_WM_WINDOW_TYPE_COMBO", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_STATE",
              "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_ALLOWED_ACTIONS",
              "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_WIN_HINTS",
              "KWM_WIN_DECORATION"})
            XInternAtom(d, name, False);
        XSync(d, False);
        XCloseDisplay(d);
    }
};

// Runs JUCE's messages and ours until done, on the main thread.
bool runUntil(const std::function<bool()>& done)
{
    const juce::uint32 end = juce::Time::getMillisecondCounter() + kTimeoutMs;
    while (!done()) {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        MainLoop::pump();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    return true;
}

class ImageWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "these tests need a display: run them through scripts/run-tests (make test)";
        params_.logGeneral = 1;
        params_.logListener = &log_;
    }

    std::string png(const char* name, int w, int h, juce::Colour c)
    {
        juce::PNGImageFormat f;
        writeImage(folder_.file(name), f, w, h, c);
        return folder_.file(name);
    }

    WindowManagerAtoms atoms_;
    juce::ScopedJuceInitialiser_GUI juce_;
    TestSupport::TempFolder folder_;
    LogLines log_;
    TGlobalTranslateParams params_;
};

TEST_F(ImageWindow, LoadsByTheEndingOfTheName)
{
    const std::string file = png("a.PNG", 20, 10, juce::Colours::red);
    juce::JPEGImageFormat jpeg;
    writeImage(folder_.file("b.jpg"), jpeg, 30, 15, juce::Colours::blue);
    // PNG data under other names goes to the JPEG decoder, which cannot read it.
    folder_.write("c.gif", folder_.readFile("a.PNG"));
    folder_.write("d.jpg", folder_.readFile("a.PNG"));
    // Broken files: no picture at all, and pictures cut short.
    folder_.write("e.png", "not a picture");
    folder_.write("f.png", folder_.readFile("a.PNG").substr(0, 40));
    folder_.write("g.jpg", folder_.readFile("b.jpg").substr(0, 40));

    struct Row {
        std::string name;
        int w, h;
    };
    const Row rows[] = {{file, 20, 10},
                        {folder_.file("b.jpg"), 30, 15},
                        {folder_.file("c.gif"), 0, 0},
                        {folder_.file("d.jpg"), 0, 0},
                        {folder_.file("e.png"), 0, 0},
                        {folder_.file("f.png"), 0, 0},
                        {folder_.file("g.jpg"), 0, 0},
                        {folder_.file("missing.png"), 0, 0}};
    for (const Row& row : rows) {
        TImage img;
        img.SetFilename(BString(row.name.c_str()));
        EXPECT_EQ(img.getWidth(), row.w) << row.name;
        EXPECT_EQ(img.getHeight(), row.h) << row.name;
        EXPECT_EQ(img.HasImageLoaded(), row.w != 0) << row.name;
    }
}

TEST_F(ImageWindow, ShowsTheImageCentredOnTheScreenAndHidesOnAClick)
{
    const std::string file = png("red.png", 200, 100, juce::Colour(0xFFFF0000));
    TShowImageForm form(0);
    ASSERT_EQ(form.SetImage(BString(file.c_str()), sivCenter, sihCenter, sirScreen, 0, 0,
                            &params_),
              1);
    // From another thread: the window is made and shown on the main thread only.
    std::thread([&] { form.ShowAsync(); }).join();
    EXPECT_FALSE(form.IsVisible());
    Screen screen;
    ASSERT_TRUE(runUntil([&] {
        return form.IsVisible() && screen.pixel(620, 400) == 0xFF0000 &&
               screen.pixel(819, 499) == 0xFF0000;
    })) << std::hex << screen.pixel(620, 400);
    Rect r;
    ASSERT_EQ(form.GetBounds(&r), 1);
    EXPECT_EQ(r.left, 620);
    EXPECT_EQ(r.top, 400);
    EXPECT_EQ(form.GetWidth(), 200);
    EXPECT_EQ(form.GetHeight(), 100);
    EXPECT_NE(screen.pixel(619, 400), 0xFF0000u);
    EXPECT_NE(screen.pixel(620, 500), 0xFF0000u);

    screen.click(700, 450);
    ASSERT_TRUE(runUntil([&] { return !form.IsVisible(); }));
    EXPECT_TRUE(runUntil([&] { return screen.pixel(700, 450) != 0xFF0000; }));

    // The next request shows it again, now with offsets.
    form.offsetX = 10;
    form.offsetY = -20;
    form.ShowAsync();
    ASSERT_TRUE(runUntil([&] { return form.IsVisible() && screen.pixel(630, 380) == 0xFF0000; }));
    EXPECT_TRUE(log_.lines.empty());
}

TEST_F(ImageWindow, AMissingFileHidesTheWindowAndFreesTheImage)
{
    const std::string file = png("green.png", 40, 30, juce::Colours::green);
    TShowImageForm form(0);
    ASSERT_EQ(form.SetImage(BString(file.c_str()), sivBottom, sihRight, sirScreen, 0, 0,
                            &params_),
              1);
    form.Show();
    EXPECT_TRUE(form.IsVisible());
    Rect r;
    ASSERT_EQ(form.GetBounds(&r), 1);
    EXPECT_EQ(r.left, 1440 - 40);
    EXPECT_EQ(r.top, 900 - 30);
    EXPECT_TRUE(form.image.HasImageLoaded());

    EXPECT_EQ(form.SetImage(BString(folder_.file("gone.png").c_str()), sivTop, sihLeft,
                            sirScreen, 5, 5, &params_),
              0);
    EXPECT_FALSE(form.IsVisible());
    EXPECT_FALSE(form.image.HasImageLoaded());
    EXPECT_EQ(form.vAlign, sivBottom) << "the other settings stay";
    EXPECT_EQ(form.offsetX, 0);
}

TEST_F(ImageWindow, AnImageThatCannotBeReadIsLoggedAndNotShown)
{
    folder_.write("broken.png", "not a picture");
    TShowImageForm form(0);
    ASSERT_EQ(form.SetImage(BString(folder_.file("broken.png").c_str()), sivTop, sihLeft,
                            sirScreen, 0, 0, &params_),
              1);
    form.Show();
    EXPECT_FALSE(form.IsVisible());
    EXPECT_EQ(log_.lines,
              std::vector<std::string>{"Error loading image " + folder_.file("broken.png") + "."});
}

TEST_F(ImageWindow, PlacesAgainstTheFrontWindowWhereverItIs)
{
    juce::Component front;
    front.setBounds(300, 200, 400, 300);
    front.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    front.setVisible(true);
    const std::string file = png("small.png", 20, 10, juce::Colours::yellow);
    TShowImageForm form(0);
    ASSERT_EQ(form.SetImage(BString(file.c_str()), sivCenter, sihCenter, sirFrontWindow, 0, 0,
                            &params_),
              1);
    form.Show();
    Rect r;
    ASSERT_EQ(form.GetBounds(&r), 1);
    EXPECT_EQ(r.left, 300 + 200 - 10);
    EXPECT_EQ(r.top, 200 + 150 - 5);
    // Shown again, the overlay does not measure from itself.
    form.Show();
    ASSERT_EQ(form.GetBounds(&r), 1);
    EXPECT_EQ(r.left, 490);
}

TEST_F(ImageWindow, AShowRequestQueuedForADeletedFormIsDropped)
{
    const std::string file = png("blue.png", 20, 10, juce::Colours::blue);
    auto form = std::make_unique<TShowImageForm>(0);
    ASSERT_EQ(form->SetImage(BString(file.c_str()), sivTop, sihLeft, sirScreen, 0, 0, &params_),
              1);
    form->ShowAsync();
    form.reset();
    EXPECT_GE(MainLoop::pump(), 1);  // runs the request, which finds no form (ASan watches)
}

}  // namespace
}  // namespace Tr
