#include "platform/overlay/juce/tshowimageform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <vector>

#include "foundation/files/fileutils.h"
#include "foundation/text/exception.h"
#include "foundation/text/ustring.h"
#include "model/tglobaltranslateparams.h"
#include "platform/mainloop/mainloop.h"

namespace Tr {

namespace {

const char* const SFErrorLoadingImage = "Error loading image %s.";
const char* const SFErrorShowingImage = "Error showing image %s: %s";
constexpr int kEventNotHandled = -9874;

// Every image window, so that the front-window search can leave them out. Main thread.
std::vector<juce::Component*>& imageWindows()
{
    static std::vector<juce::Component*> windows;
    return windows;
}

bool isImageWindow(juce::Component* c)
{
    for (juce::Component* w : imageWindows()) {
        if (w == c)
            return true;
    }
    return false;
}

bool logs(TGlobalTranslateParams* params)
{
    return params != nullptr && params->logGeneral != 0;
}

}  // namespace

TShowImageForm::TShowImageForm(int) : self_(std::make_shared<TShowImageForm*>(this)) {}

TShowImageForm::~TShowImageForm()
{
    self_.reset();
    auto& windows = imageWindows();
    windows.erase(std::remove(windows.begin(), windows.end(), window.get()), windows.end());
}

void TShowImageForm::SetVisible(int visible)
{
    // Registered on first show: the front-window search must never find the overlay itself.
    if (visible && window && !isImageWindow(window.get()))
        imageWindows().push_back(window.get());
    TForm::SetVisible(visible);
    if (!visible && hideListener != nullptr)
        hideListener->OnImageHidden(this);
}

int TShowImageForm::WndProc(TFormEvent& event)
{
    if (event.kind == TFormEvent::MouseDown) {
        SetVisible(0);
        return 0;
    }
    if (event.kind == TFormEvent::ShowRequest)
        Show();
    if (!window)
        return kEventNotHandled;
    if (event.kind == TFormEvent::Paint && event.graphics != nullptr) {
        const juce::Image* img = image.getImage();
        if (img != nullptr)
            event.graphics->drawImageAt(*img, 0, 0);
    } else {
        window->repaint();
    }
    return 0;
}

void TShowImageForm::ShowAsync()
{
    PostMessage(this, TFormEvent::ShowRequest, 0, 0);
}

void TShowImageForm::Show()
{
    try {
        image.getImage();
        const int w = image.getWidth();
        const int h = image.getHeight();
        TScreen screen;
        screen.refresh();
        if ((w == 0 || h == 0) && logs(params)) {
            params->Log(UString::FormatS1(BString(SFErrorLoadingImage), image.GetFilename()));
            return;
        }
        TOverlayRect reference{screen.left, screen.top, screen.right, screen.bottom};
        // Any other reference than the front window is the screen: a value that names
        // neither has nothing else to be measured from.
        if (relativeTo == sirFrontWindow) {
            Rect r;
            if (GetWindowRect(GetForegroundWindow(), &r))
                reference = TOverlayRect{r.left, r.top, r.right, r.bottom};
        }
        int x = 0, y = 0;
        PlaceOverlay(vAlign, hAlign, reference, w, h, offsetX, offsetY, &x, &y);
        SetBounds(x, y, w, h);
        SetVisible(1);
    } catch (const Exception& e) {
        if (logs(params)) {
            params->Log(UString::FormatS2(BString(SFErrorShowingImage), image.GetFilename(),
                                          BString(e.what())));
            SetVisible(0);
            image.FreeImage();
        }
    }
}

int TShowImageForm::SetImage(const BString& file, TTransShowImageVAlign v,
                             TTransShowImageHAlign h, TTransShowImageRelativeTo relative,
                             int offX, int offY, TGlobalTranslateParams* p)
{
    if (!FileExists(file)) {
        SetVisible(0);
        image.FreeImage();
        return 0;
    }
    image.SetFilename(file);
    vAlign = v;
    hAlign = h;
    relativeTo = relative;
    offsetX = offX;
    offsetY = offY;
    params = p;
    return 1;
}

void TShowImageForm::Clear()
{
    SetVisible(0);
    image.FreeImage();
}

int PostMessage(TShowImageForm* form, unsigned message, unsigned, unsigned)
{
    if (form == nullptr || message != TFormEvent::ShowRequest)
        return 0;
    // Delivered on the main thread, where windows live, never on the caller's; the form may
    // be gone by then.
    std::weak_ptr<TShowImageForm*> target = form->self_;
    MainLoop::post([target] {
        if (const std::shared_ptr<TShowImageForm*> alive = target.lock()) {
            TFormEvent e;
            e.kind = TFormEvent::ShowRequest;
            (*alive)->WndProc(e);
        }
    });
    return 1;
}

juce::Component* GetForegroundWindow()
{
    juce::Desktop& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents() - 1; i >= 0; --i) {
        juce::Component* c = desktop.getComponent(i);
        if (c != nullptr && c->isVisible() && !isImageWindow(c))
            return c;
    }
    return nullptr;
}

int GetWindowRect(juce::Component* window, Rect* r)
{
    if (window == nullptr || r == nullptr)
        return 0;
    // The window's place on the screen: a rectangle in its own coordinates would place an
    // image against the screen's corner, wherever the window is.
    const juce::Rectangle<int> b = window->getScreenBounds();
    r->top = static_cast<short>(b.getY());
    r->left = static_cast<short>(b.getX());
    r->bottom = static_cast<short>(b.getBottom());
    r->right = static_cast<short>(b.getRight());
    return 1;
}

}  // namespace Tr
