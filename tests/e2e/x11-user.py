#!/usr/bin/python3
"""x11-user.py close WINDOW | keys WINDOW KEY... : what a user and a window manager do to a window
on $DISPLAY, for windows the WebDriver session cannot reach (the shell's own dialogs).

close: asks WINDOW to close as a window manager's close button does (WM_DELETE_WINDOW).
keys:  gives WINDOW the keyboard focus, then types each KEY through XTest; a KEY is an X keysym
       name, or names joined by "+" held together ("Shift_L+Tab").
Uses libX11 and libXtst (Debian's x11-utils, which the e2e tests use already, needs both). Exits 1 with the X error when one occurs.
"""

import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong

x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = Atom
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", Window),
        ("message_type", Atom),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XErrorEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("resourceid", ctypes.c_ulong),
        ("serial", ctypes.c_ulong),
        ("error_code", ctypes.c_ubyte),
        ("request_code", ctypes.c_ubyte),
        ("minor_code", ctypes.c_ubyte),
    ]


x11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long,
                           ctypes.POINTER(XEvent)]

CLIENT_MESSAGE = 33
REVERT_TO_PARENT = 2
CURRENT_TIME = 0
errors = []

ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(XErrorEvent))


@ERROR_HANDLER
def on_error(_display, event):
    e = event.contents
    errors.append(f"X error {e.error_code} (request {e.request_code}) on 0x{e.resourceid:x}")
    return 0


def close(display, window):
    event = XEvent()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = CURRENT_TIME
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))


def keys(display, window, names):
    x11.XSetInputFocus(display, window, REVERT_TO_PARENT, CURRENT_TIME)
    x11.XSync(display, 0)
    for name in names:
        codes = []
        for part in name.split("+"):
            keysym = x11.XStringToKeysym(part.encode())
            code = x11.XKeysymToKeycode(display, keysym) if keysym else 0
            if not code:
                sys.exit(f"x11-user: no key {part!r}")
            codes.append(code)
        for code in codes:
            xtst.XTestFakeKeyEvent(display, code, 1, CURRENT_TIME)
        for code in reversed(codes):
            xtst.XTestFakeKeyEvent(display, code, 0, CURRENT_TIME)
        x11.XSync(display, 0)


def main(argv):
    if len(argv) < 3 or argv[1] not in ("close", "keys") or (argv[1] == "keys" and len(argv) < 4):
        sys.exit(__doc__)
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("x11-user: cannot open the display")
    x11.XSetErrorHandler(on_error)
    window = int(argv[2], 0)
    if argv[1] == "close":
        close(display, window)
    else:
        keys(display, window, argv[3:])
    x11.XSync(display, 0)
    if errors:
        sys.exit("x11-user: " + "; ".join(errors))


if __name__ == "__main__":
    main(sys.argv)
