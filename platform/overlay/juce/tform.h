#pragma once

#include <memory>

namespace juce {
class Component;
class Graphics;
}  // namespace juce

namespace Tr {

/** A window rectangle, in the order top, left, bottom, right (16-bit coordinates). */
struct Rect {
    short top = 0;
    short left = 0;
    short bottom = 0;
    short right = 0;
};

/** What a form's window tells its window procedure. */
struct TFormEvent {
    enum Kind { MouseDown = 1, Paint = 2, ShowRequest = 124 };
    Kind kind = Paint;
    juce::Graphics* graphics = nullptr;  ///< Paint: where to draw
};

/** A window made on demand and driven by a window procedure: a borderless JUCE window on the
    desktop, always on top, placed exactly where asked (no frame, no window manager moves).

    Owned by its creator, who deletes it on the main thread; every method belongs on the
    main thread, as JUCE's windows do. */
class TForm {
public:
    TForm();
    /** Closes the window. */
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    /** Makes the window when needed, then moves and sizes it (values cut to 16 bits). */
    virtual void SetBounds(int left, int top, int width, int height);
    /** The window, made first when there is none. */
    virtual juce::Component* GetHandle();
    /** 0 without a window or rectangle; else the window's screen rectangle and 1. */
    virtual int GetBounds(Rect* r);
    /** 0 without a window. */
    virtual int GetWidth();
    virtual int GetHeight();
    /** Makes the window when there is none (hidden, 2 x 2 at (2, 2)). */
    virtual void HandleNeeded();
    /** Destroys the window; the form has none afterwards. */
    virtual void Close();
    /** Non-zero shows the window and brings it to the front; zero hides it. */
    virtual void SetVisible(int visible);
    /** The window procedure: 0 when handled. */
    virtual int WndProc(TFormEvent& event) = 0;

    /** Whether the window exists and is shown. */
    bool IsVisible() const;

protected:
    std::unique_ptr<juce::Component> window;
};

}  // namespace Tr
