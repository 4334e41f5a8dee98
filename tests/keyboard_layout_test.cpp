// The zoom keys by their label: on an X server switched to a German layout, the keys
// labelled + and - zoom exactly as = and - do on a US layout, each press once, while the
// keys in the US places of = and - still zoom and the keypad's do nothing.
#include "support/predicted_walls.hpp"
#include "support/viewer_checks.hpp"

#include <X11/keysym.h>

#include <string>
#include <vector>

namespace {

constexpr int kTimeoutMs = 10000;

// Long enough for the viewer to take a key it has been sent and draw what follows: a
// frame comes every 17 ms.
constexpr int kSettleMs = 300;

// The window once it shows `expected` pixel for pixel, and still a while later: a press
// that zoomed once on its way to twice would show it only for a moment.
void expectToShow(Display* display, Window window, const Picture& expected) {
    captureWhen(display, window, kTimeoutMs,
                [&](const Picture& p) { return p.pixels == expected.pixels; });
    sleepMs(kSettleMs);
    EXPECT_TRUE(capture(display, window).pixels == expected.pixels);
}

// The window once it shows the walls where `orbit` puts them, and still a while later.
Picture expectWalls(Display* display, Window window, Orbit orbit) {
    const Box expected = predictedWalls(orbit, 1024, 786);
    captureWhen(display, window, kTimeoutMs, [&](const Picture& p) {
        return p.width == 1024 && near(observedWalls(p), expected);
    });
    sleepMs(kSettleMs);
    Picture p = capture(display, window);
    EXPECT_PRED2(near, observedWalls(p), expected);
    return p;
}

// The server switched to a keyboard layout (setxkbmap), and a connection made after the
// switch, whose keysym lookups follow that layout; null when either fails.
Display* connectWithLayout(const PrivateXServer& x, const char* layout) {
    ChildProcess setxkbmap("setxkbmap", {"-display", x.name(), layout}, {});
    if (setxkbmap.waitForExit(kTimeoutMs) != 0) {
        ADD_FAILURE() << "setxkbmap " << layout << ": " << setxkbmap.errors();
        return nullptr;
    }
    return XOpenDisplay(x.name().c_str());
}

TEST(KeyboardLayout, KeysLabelledPlusAndMinusZoomOnceAndTheUsPlacesStillDo) {
    Picture start, in, out;  // at 300, 300 / 1.05 and 300 * 1.05
    KeyCode usMinusKey = 0;
    {
        SCOPED_TRACE("US layout");
        ViewerSession us(MIRROWEN_BINARY);
        ASSERT_NE(us.window, 0u) << us.viewer.errors();
        Display* d = us.x.display();
        usMinusKey = XKeysymToKeycode(d, XK_minus);
        start = expectWalls(d, us.window, kStart);
        tapKey(d, XK_equal);
        in = expectWalls(d, us.window, {15, 45, 300 / 1.05});
        tapKey(d, XK_minus);
        expectToShow(d, us.window, start);
        // The keypad's plus and minus are labelled "+" and "-" too, and do nothing.
        tapKey(d, XK_KP_Add);
        tapKey(d, XK_minus);
        out = expectWalls(d, us.window, {15, 45, 300 * 1.05});
        tapKey(d, XK_KP_Subtract);
        tapKey(d, XK_equal);
        expectToShow(d, us.window, start);
        closeAndExpectQuietExit(us, CloseBy::escapeKey);
    }

    SCOPED_TRACE("German layout");
    PrivateXServer x;
    ASSERT_TRUE(x.running());
    Display* d = connectWithLayout(x, "de");
    ASSERT_NE(d, nullptr);
    // The keys in the US places of "=" and "-" now read "´" and "ß"; "+" and "-" are
    // elsewhere.
    const KeyCode plus = XKeysymToKeycode(d, XK_plus), minus = XKeysymToKeycode(d, XK_minus);
    const KeyCode usEqual = XKeysymToKeycode(d, XK_dead_acute);
    const KeyCode usMinus = XKeysymToKeycode(d, XK_ssharp);
    ASSERT_TRUE(plus != 0 && minus != 0 && usEqual != 0 && usMinus != 0);
    ASSERT_NE(plus, usEqual);
    ASSERT_NE(minus, usMinus);

    ChildProcess viewer(MIRROWEN_BINARY, {"DISPLAY=" + x.name()});
    const Window window = waitForWindow(d, "Mirrowen", kTimeoutMs);
    ASSERT_NE(window, 0u) << viewer.errors();
    expectToShow(d, window, start);
    // Through this connection, each keysym is the German layout's key.
    const struct {
        KeySym key;
        const Picture& after;
    } steps[] = {
        {XK_plus, in},      {XK_minus, start}, {XK_dead_acute, in},
        {XK_ssharp, start}, {XK_minus, out},   {XK_plus, start},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(XKeysymToString(step.key));
        tapKey(d, step.key);
        expectToShow(d, window, step.after);
    }
    tapKey(d, XK_KP_Add);
    tapKey(d, XK_minus);
    expectToShow(d, window, out);
    tapKey(d, XK_KP_Subtract);
    tapKey(d, XK_plus);
    expectToShow(d, window, start);
    closeAndExpectQuietExit(d, viewer, window, CloseBy::escapeKey);
    XCloseDisplay(d);

    // A Swedish keyboard has "+" in the US place of "-": the label wins, and that key zooms
    // in, once.
    SCOPED_TRACE("Swedish layout");
    PrivateXServer sx;
    ASSERT_TRUE(sx.running());
    Display* s = connectWithLayout(sx, "se");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(XKeysymToKeycode(s, XK_plus), usMinusKey);
    ChildProcess sviewer(MIRROWEN_BINARY, {"DISPLAY=" + sx.name()});
    const Window swindow = waitForWindow(s, "Mirrowen", kTimeoutMs);
    ASSERT_NE(swindow, 0u) << sviewer.errors();
    expectToShow(s, swindow, start);
    tapKey(s, XK_plus);
    expectToShow(s, swindow, in);
    tapKey(s, XK_minus);
    expectToShow(s, swindow, start);
    closeAndExpectQuietExit(s, sviewer, swindow, CloseBy::escapeKey);
    XCloseDisplay(s);
}

}  // namespace
