#include "runtime/keys/tkeyevent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/text/exception.h"

namespace Tr {
namespace {

struct Fields {
    unsigned vk, scan;
    int ext, up, useScan;
    const char* name;
};

void expectFields(const TKeyEvent& e, const Fields& f, const std::string& label)
{
    EXPECT_EQ(e.virtualKey, f.vk) << label;
    EXPECT_EQ(e.scanCode, f.scan) << label;
    EXPECT_EQ(e.extended, f.ext) << label;
    EXPECT_EQ(e.keyUp, f.up) << label;
    EXPECT_EQ(e.useScanCode, f.useScan) << label;
    EXPECT_STREQ(e.name.c_str(), f.name) << label;
}

TEST(KeyData, ToStringNamesTheSetFlags)
{
    const struct {
        KeyData key;
        const char* text;
    } rows[] = {
        {{0x41, 0, 0, 1, 0x1E}, "KeyData: VK=65  Scan=30"},
        {{0x25, 1, 1, 0, 0x4B}, "KeyData: VK=37  Scan=75  Repeated  Extended  Release"},
        {{0, 0, 0, 0, 0}, "KeyData: VK=0  Scan=0  Release"},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(row.key.toString().c_str(), row.text) << row.text;
}

TEST(TKeyEvent, ConstructorsNormaliseTheKeyAndNameIt)
{
    const struct {
        unsigned vk, scan;
        int ext, up;
        Fields want;
    } fourArgs[] = {
        {0x41, 0, 0, 0, {0x41, 0x1E, 0, 0, 0, "A"}},
        {0x00, 0x1E, 0, 0, {0x41, 0x1E, 0, 0, 1, "A"}},
        {0xFF, 0x1E, 0, 1, {0x41, 0x1E, 0, 1, 1, "A"}},
        // Left Shift is named as the Shift row, the first with its scan code.
        {0xA0, 0, 0, 0, {0xA0, 0x2A, 0, 0, 0, "Shift"}},
        // A missing scan code comes from the table and sets the extended flag with it...
        {0x25, 0, 0, 0, {0x25, 0x4B, 1, 0, 0, "Left"}},
        // ...but a given scan code keeps the given flag, and names the keypad's 4.
        {0x25, 0x4B, 0, 0, {0x25, 0x4B, 0, 0, 0, "Num 4"}},
        {0x00, 0x1C, 1, 0, {256, 0x1C, 1, 0, 1, "Num Enter"}},
        {0x00, 0x00, 0, 0, {0x00, 0x00, 0, 0, 0, "[scan 0]"}},
        {0x00, 0x70, 0, 0, {0xFFFF, 0x70, 0, 0, 1, "[scan 112]"}},
        {0x00, 0x70, 1, 1, {0xFFFF, 0x70, 1, 1, 1, "[scan 112 X]"}},
        {0x00, 300, 0, 0, {0xFFFF, 300, 0, 0, 1, "[scan 300]"}},
        {0x07, 0, 0, 0, {0x07, 0, 0, 0, 0, "[VK 7]"}},
        {0x07, 0x70, 1, 0, {0x07, 0x70, 1, 0, 0, "[VK 7 X]"}},
        // Scan code 0, extended, is the first extended row without a scan code.
        {0x07, 0, 1, 0, {0x07, 0, 1, 0, 0, "Browser Back"}},
        // A scan code with a nameless first row falls back to the virtual key's name.
        {0x41, 0x5A, 0, 0, {0x41, 0x5A, 0, 0, 0, "A"}},
    };
    for (const auto& r : fourArgs) {
        const TKeyEvent e(static_cast<unsigned short>(r.vk), static_cast<unsigned short>(r.scan),
                          r.ext, r.up);
        expectFields(e, r.want, e.toString().c_str());
    }

    expectFields(TKeyEvent(256, 0, 0, 0, 0), {256, 0x1C, 1, 0, 1, "Num Enter"}, "256");
    expectFields(TKeyEvent(0x41, 0, 0, 0, 1), {0x41, 0x1E, 0, 0, 1, "A"}, "scan form");
    expectFields(TKeyEvent(0x1234, 0, 0, 1, 0), {0x1234, 0, 0, 1, 1, "[scan 0]"}, "vk > 256");

    // Only virtual key 255 makes a captured key a scan-form event.
    expectFields(TKeyEvent(KeyData{255, 0, 0, 1, 0x1E}), {0x41, 0x1E, 0, 0, 1, "A"}, "kd 255");
    expectFields(TKeyEvent(KeyData{0, 0, 1, 0, 0x1E}), {0x41, 0x1E, 0, 1, 0, "A"}, "kd 0");
    expectFields(TKeyEvent(KeyData{0x25, 1, 0, 1, 0x4B}), {0x25, 0x4B, 1, 0, 0, "Left"},
                 "kd left");
}

TEST(TKeyEvent, CreatorsTakeTheKeyFromTheTable)
{
    const struct {
        std::unique_ptr<TKeyEvent> e;
        Fields want;
    } rows[] = {
        {std::unique_ptr<TKeyEvent>(TKeyEvent::createFromVK(0x25, 1)), {0x25, 0x4B, 1, 1, 0, "Left"}},
        {std::unique_ptr<TKeyEvent>(TKeyEvent::createFromVK(0x41, 1, 0)), {0x41, 0x1E, 1, 0, 0, "A"}},
        {std::unique_ptr<TKeyEvent>(TKeyEvent::createFromVK(256, 0)), {256, 0x1C, 1, 0, 1, "Num Enter"}},
        {std::unique_ptr<TKeyEvent>(TKeyEvent::createFromScanCode(0x1E, 0, 0)), {0x41, 0x1E, 0, 0, 0, "A"}},
        {std::unique_ptr<TKeyEvent>(TKeyEvent::createFromScanCode(0x1C, 1, 1)), {0x0D, 0x1C, 1, 1, 0, "Num Enter"}},
        {std::unique_ptr<TKeyEvent>(TKeyEvent::createFromScanCode(0x70, 0, 0)), {0xFFFF, 0x70, 0, 0, 1, "[scan 112]"}},
        {std::unique_ptr<TKeyEvent>(TKeyEvent::createFromScanCode(300, 0, 0)), {0xFFFF, 300, 0, 0, 1, "[scan 300]"}},
        {std::unique_ptr<TKeyEvent>(TKeyEvent::createFromScanCode(0, 0, 0)), {255, 0, 0, 0, 0, "[scan 0]"}},
    };
    int i = 0;
    for (const auto& r : rows)
        expectFields(*r.e, r.want, "row " + std::to_string(i++));

    const std::unique_ptr<TKeyEvent> left(TKeyEvent::createFromVK(0x25, 1));
    const std::unique_ptr<TKeyEvent> copy(left->Clone());
    expectFields(*copy, {0x25, 0x4B, 1, 1, 0, "Left"}, "clone");
}

TEST(TKeyEvent, SameKeyIsDecidedByTheFirstEventsVirtualKey)
{
    const struct {
        TKeyEvent a, b;
        bool same;
    } rows[] = {
        {{0x41, 0, 0, 0}, {0x41, 0, 0, 1}, true},         // direction is not compared
        {{0x41, 0, 0, 0}, {0x42, 0, 0, 0}, false},
        {{0x41, 0, 0, 0}, {0x41, 0, 1, 0}, false},        // extended flags differ
        {{0x41, 0, 0, 0, 0}, {0xFFFF, 0x1E, 0, 0, 1}, false},
        // Unknown scan codes all become virtual key 0xFFFF, which is then compared.
        {{0x00, 0x70, 0, 0}, {0x00, 0x71, 0, 1}, true},
        {{0xFF, 0x5A, 0, 0, 1}, {0xEE, 0x00, 0, 0, 0}, true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.a.Equals(&r.b), r.same) << r.a.toString().c_str() << " / " << r.b.toString().c_str();

    // An event whose virtual key stayed 0 compares scan codes.
    TKeyEvent byScan(0x41, 0, 0, 0);
    byScan.virtualKey = 0;
    EXPECT_TRUE(byScan.KeyEquals(KeyData{0x99, 0, 0, 1, 0x1E}));
    EXPECT_FALSE(byScan.KeyEquals(KeyData{0x41, 0, 0, 1, 0x1F}));
    const TKeyEvent a(0x41, 0, 0, 0);
    EXPECT_TRUE(a.KeyEquals(KeyData{0x41, 0, 0, 0, 0}));
    EXPECT_FALSE(a.KeyEquals(KeyData{0x41, 1, 0, 0, 0x1E}));
    EXPECT_FALSE(a.Equals(nullptr));
}

TEST(TKeyEvent, EncodesAndReadsThreeDigitKeyCodes)
{
    const struct {
        TKeyEvent e;
        const char* code;
    } rows[] = {
        {{0x41, 0, 0, 0}, "041"},        {{0x41, 0, 0, 1}, "241"},
        {{0xA3, 0, 0, 0}, "1A3"},        {{0x25, 0, 0, 1}, "325"},
        {{0x00, 0x1E, 0, 0}, "41E"},     {{0x00, 0x1E, 0, 1}, "61E"},
        {{256, 0, 0, 0, 0}, "51C"},      {{0x00, 0x70, 1, 1}, "770"},
        {{0x00, 0x00, 0, 0}, "400"},     {{0x41, 0, 0, 0, 1}, "41E"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(r.e.EncodeToHex().c_str(), r.code) << r.e.toString().c_str();

    const struct {
        const char* text;
        Fields want;
        const char* rest;
    } reads[] = {
        {"041", {0x41, 0x1E, 0, 0, 0, "A"}, ""},
        {"241rest", {0x41, 0x1E, 0, 1, 0, "A"}, "rest"},
        {"41E", {0x41, 0x1E, 0, 0, 1, "A"}, ""},
        {"61e", {0x41, 0x1E, 0, 1, 1, "A"}, ""},
        {"51C", {256, 0x1C, 1, 0, 1, "Num Enter"}, ""},
        {"1a3", {0xA3, 0x1D, 1, 0, 0, "Right Ctrl"}, ""},
        {"841", {0x41, 0x1E, 0, 0, 0, "A"}, ""},  // bit 11 is not looked at
    };
    for (const auto& r : reads) {
        BString text(r.text);
        const TKeyEvent e(text);
        expectFields(e, r.want, r.text);
        EXPECT_STREQ(text.c_str(), r.rest) << r.text;
    }

    for (const char* bad : {"G41", "0 41", "04", "", "-41"}) {
        BString text(bad);
        try {
            TKeyEvent e(text);
            ADD_FAILURE() << "no exception for \"" << bad << "\"";
        } catch (const Exception& ex) {
            EXPECT_STREQ(ex.what(), "Key wrong format") << bad;
        }
        EXPECT_STREQ(text.c_str(), bad);
    }
}

TEST(TKeyEvent, ToStringShowsTheFields)
{
    EXPECT_STREQ(TKeyEvent(0x41, 0, 0, 0).toString().c_str(),
                 "KeyEvent: VK=65  Scan=30  UseScanCode=0");
    EXPECT_STREQ(TKeyEvent(0, 0x1C, 1, 1).toString().c_str(),
                 "KeyEvent: VK=256  Scan=28  UseScanCode=1  Extended  Release");
}

}  // namespace
}  // namespace Tr
