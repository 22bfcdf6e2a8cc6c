#include "platform/overlay/juce/tform.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Tr {

namespace {

// The form's window: its paint and mouse presses go to the window procedure.
class FormWindow : public juce::Component {
public:
    explicit FormWindow(TForm& form) : form_(form)
    {
        setOpaque(true);
        setBounds(2, 2, 2, 2);
        // A temporary window is one the window manager neither frames nor moves.
        addToDesktop(juce::ComponentPeer::windowIsTemporary);
        setAlwaysOnTop(true);
    }

    void paint(juce::Graphics& g) override
    {
        TFormEvent e;
        e.kind = TFormEvent::Paint;
        e.graphics = &g;
        form_.WndProc(e);
    }

    void mouseDown(const juce::MouseEvent&) override
    {
        TFormEvent e;
        e.kind = TFormEvent::MouseDown;
        form_.WndProc(e);
    }

private:
    TForm& form_;
};

short cut16(int v)
{
    return static_cast<short>(static_cast<uint16_t>(v));
}

}  // namespace

TForm::TForm() = default;

TForm::~TForm()
{
    Close();
}

void TForm::HandleNeeded()
{
    if (!window)
        window = std::make_unique<FormWindow>(*this);
}

juce::Component* TForm::GetHandle()
{
    HandleNeeded();
    return window.get();
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    HandleNeeded();
    window->setBounds(cut16(left), cut16(top), cut16(width), cut16(height));
}

int TForm::GetBounds(Rect* r)
{
    if (!window || r == nullptr)
        return 0;
    const juce::Rectangle<int> b = window->getScreenBounds();
    r->top = cut16(b.getY());
    r->left = cut16(b.getX());
    r->bottom = cut16(b.getBottom());
    r->right = cut16(b.getRight());
    return 1;
}

int TForm::GetWidth()
{
    Rect r;
    return GetBounds(&r) ? r.right - r.left : 0;
}

int TForm::GetHeight()
{
    Rect r;
    return GetBounds(&r) ? r.bottom - r.top : 0;
}

void TForm::Close()
{
    window.reset();
}

void TForm::SetVisible(int visible)
{
    if (!window)
        return;
    if (visible) {
        window->setVisible(true);
        window->toFront(true);
    } else {
        window->setVisible(false);
    }
}

bool TForm::IsVisible() const
{
    return window && window->isVisible();
}

}  // namespace Tr
