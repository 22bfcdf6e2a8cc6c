#include "platform/overlay/juce/timage.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "foundation/text/strfuncs.h"

namespace Tr {

namespace {

// PNG through libpng's own reading interface, which reports every fault of the file as a
// result: JUCE's PNG reader, built on this system's libpng, ends the process on a broken file.
juce::Image decodePng(juce::InputStream& in)
{
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock(bytes);
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.getData(), bytes.getSize()))
        return {};
    png.format = PNG_FORMAT_RGBA;
    // A picture too large to hold is not loaded.
    const size_t rowBytes = static_cast<size_t>(png.width) * 4;
    if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384) {
        png_image_free(&png);
        return {};
    }
    std::vector<uint8_t> rgba(rowBytes * png.height);
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&png);
        return {};
    }
    const int w = static_cast<int>(png.width);
    const int h = static_cast<int>(png.height);
    juce::Image image(juce::Image::ARGB, w, h, false);
    {
        juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y) {
            const uint8_t* p = rgba.data() + static_cast<size_t>(y) * rowBytes;
            for (int x = 0; x < w; ++x, p += 4)
                data.setPixelColour(x, y, juce::Colour(p[0], p[1], p[2], p[3]));
        }
    }
    return image;
}

}  // namespace

TImage::TImage() = default;
TImage::~TImage() = default;

const juce::Image* TImage::getImage()
{
    if (image)
        return image.get();
    width = 0;
    height = 0;
    const juce::File file(juce::String::fromUTF8(filename.c_str()));
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return nullptr;
    // The decoder follows the name, not the content: anything not named .png is JPEG.
    juce::Image decoded;
    if (StrEndsWith(filename, BString(".png"), 1)) {
        decoded = decodePng(in);
    } else {
        juce::JPEGImageFormat jpeg;
        decoded = jpeg.decodeImage(in);
    }
    if (!decoded.isValid())
        return nullptr;
    image = std::make_unique<juce::Image>(decoded);
    width = decoded.getWidth();
    height = decoded.getHeight();
    return image.get();
}

int TImage::getWidth()
{
    getImage();
    return width;
}

int TImage::getHeight()
{
    getImage();
    return height;
}

void TImage::FreeImage()
{
    image.reset();
    width = 0;
    height = 0;
}

bool TImage::HasImageLoaded() const
{
    return image != nullptr;
}

BString TImage::GetFilename() const
{
    return filename;
}

void TImage::SetFilename(const BString& name)
{
    if (name == filename)
        return;
    FreeImage();
    filename = name;
}

void TScreen::refresh()
{
    const juce::Displays::Display* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (main == nullptr) {
        top = left = bottom = right = 0;
        return;
    }
    const juce::Rectangle<int> area = main->totalArea;
    top = static_cast<short>(static_cast<uint16_t>(area.getY()));
    left = static_cast<short>(static_cast<uint16_t>(area.getX()));
    bottom = static_cast<short>(static_cast<uint16_t>(top + area.getHeight()));
    right = static_cast<short>(static_cast<uint16_t>(left + area.getWidth()));
}

}  // namespace Tr
