#pragma once

#include <memory>

#include "foundation/text/bstring.h"

namespace juce {
class Image;
}

namespace Tr {

/** An image file loaded on first need: a name ending in ".png" (any letter case) is read as
    PNG, every other name as JPEG. A load that fails leaves nothing loaded and is tried again
    on the next need. Main thread, like the windows that draw it. */
class TImage {
public:
    TImage();
    virtual ~TImage();
    TImage(const TImage&) = delete;
    TImage& operator=(const TImage&) = delete;

    /** Each loads the image first; 0 while nothing could be loaded. */
    virtual int getWidth();
    virtual int getHeight();
    /** The loaded image, loading it first; null when it cannot be loaded. */
    virtual const juce::Image* getImage();
    /** Forgets the loaded image. */
    virtual void FreeImage();
    virtual bool HasImageLoaded() const;
    virtual BString GetFilename() const;
    /** Nothing for the same name; else forgets the image and keeps the name. */
    virtual void SetFilename(const BString& name);

private:
    BString filename;
    std::unique_ptr<juce::Image> image;  ///< null until loaded
    int width = 0;
    int height = 0;
};

/** The main display's rectangle: top, left, bottom, right, cut to 16 bits. */
struct TScreen {
    short top = 0;
    short left = 0;
    short bottom = 0;
    short right = 0;
    /** Fills it from the primary display (all zero when there is none). Main thread. */
    void refresh();
};

}  // namespace Tr
