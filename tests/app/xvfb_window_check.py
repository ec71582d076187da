#!/usr/bin/env python3
"""Starts the real program on an X display, checks that its main window maps
with the edition's caption and size, then closes it through the window system
(the close box) and answers the confirmation box by closing it too, which must
end the program without writing the settings file.

Usage (a display must be set, e.g. under xvfb-run -a):
    xvfb_window_check.py PROGRAM CAPTION WIDTHxHEIGHT

COM1 is mapped to a pseudo-terminal so that the port opens and no error box
comes before the window.
"""

import ctypes
import ctypes.util
import os
import re
import subprocess
import sys
import tempfile
import time

TREE_LINE = re.compile(r'^\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)[+-]')


def windows_named(caption):
    """(id, width, height) of every window whose name is the caption."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        m = TREE_LINE.match(line)
        if m and m.group(2) == caption:
            found.append((int(m.group(1), 16), int(m.group(3)), int(m.group(4))))
    return found


def is_viewable(window):
    out = subprocess.run(["xwininfo", "-id", hex(window)], capture_output=True, text=True).stdout
    return "Map State: IsViewable" in out


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class X11:
    """Just enough of Xlib to ask a window to close, as its close box does."""

    CLIENT_MESSAGE = 33

    def __init__(self):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                        ctypes.POINTER(XEvent)]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.lib.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.wm_protocols = self.lib.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.wm_delete = self.lib.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)

    def close_window(self, window):
        event = XEvent()
        event.xclient.type = self.CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self.wm_protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.wm_delete
        event.xclient.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.display)

    def __del__(self):
        if getattr(self, "display", None):
            self.lib.XCloseDisplay(self.display)


def main():
    program, caption, size = sys.argv[1], sys.argv[2], sys.argv[3]
    width, height = (int(v) for v in size.split("x"))

    work = tempfile.mkdtemp(prefix="vqpt-xvfb-")
    ports = os.path.join(work, "ports")
    os.mkdir(ports)
    master, slave = os.openpty()
    os.symlink(os.ttyname(slave), os.path.join(ports, "COM1"))
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", VQPT_PORTS=ports)

    proc = subprocess.Popen([program], cwd=work, env=env)
    try:
        deadline = time.time() + 30
        mapped = None
        while time.time() < deadline and mapped is None:
            if proc.poll() is not None:
                print("the program ended before its window appeared, code", proc.returncode)
                return 1
            for window, w, h in windows_named(caption):
                if (w, h) == (width, height) and is_viewable(window):
                    mapped = window
            time.sleep(0.2)
        if mapped is None:
            print("no mapped window", repr(caption), size)
            subprocess.run(["xwininfo", "-root", "-tree"])
            return 1
        print("window mapped:", hex(mapped), caption, size)

        # The close box, then the confirmation box: closing that one is "no".
        x = X11()
        closed = set()
        deadline = time.time() + 30
        while proc.poll() is None and time.time() < deadline:
            for window, _, _ in windows_named(caption):
                if is_viewable(window):
                    x.close_window(window)
                    closed.add(window)
            time.sleep(0.3)
        if proc.poll() is None:
            print("the program did not end after its window was closed")
            return 1
        if proc.returncode != 0:
            print("the program ended with code", proc.returncode)
            return 1
        if os.path.exists(os.path.join(work, "vqpt.ini")):
            print("closing without saving wrote vqpt.ini")
            return 1
        if len(closed) < 2:
            print("no confirmation box was seen")
            return 1
        print("closed, confirmation box answered")
        return 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
        os.close(slave)


if __name__ == "__main__":
    sys.exit(main())
