#!/usr/bin/env python3
"""The editor as a screen reader meets it: over the AT-SPI bus of a private D-Bus session,
on an X server of its own.

Starts Xvfb on a free display (chosen by the server itself), runs the editor with Qt's
accessibility bridge switched on, and walks the accessible tree of every page through
pyatspi, as Orca does. Fails for an interactive control without a name, a combo box or text
field named by the value it shows, a slider or spin button without a value, and a keyboard
whose keys are not listed by note. Hears the events a screen reader speaks from: a notice
shown in the notice line (told once as the line's new name) and a key that sounds (its
pressed state). Prints the figure: named / total interactive controls.

Usage: atspi_check.py PATH_TO_KV5EDIT
Everything that does not come up (the X server, the bus, the bridge, the window) is a
failure with its reason; the check never passes without having walked the pages.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

REEXEC_MARK = "KV5_ATSPI_CHECK_IN_SESSION"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def in_private_session():
    """Runs this script again inside dbus-run-session: a bus of its own, torn down after."""
    if os.environ.get(REEXEC_MARK) == "1":
        return
    runner = shutil.which("dbus-run-session")
    if runner is None:
        fail("dbus-run-session not found (package dbus; scripts/setup.sh installs it)")
    env = dict(os.environ)
    env[REEXEC_MARK] = "1"
    # Nothing of the caller's desktop may answer: the session is the private one alone.
    env.pop("AT_SPI_BUS_ADDRESS", None)
    sys.exit(subprocess.call([runner, "--", sys.executable] + sys.argv, env=env))


def start_x_server():
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        fail("Xvfb not found (package xvfb; scripts/setup.sh installs it)")
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        [xvfb, "-displayfd", str(write_end), "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.time() + 20
    while time.time() < deadline and not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        server.kill()
        fail("Xvfb did not report a display")
    return server, ":" + number.strip().decode()


def find_editor(desktop, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None:
                continue
            for j in range(app.childCount):
                window = app.getChildAtIndex(j)
                if window is not None and "KV5 Editor" in (window.name or ""):
                    return app, window
        time.sleep(0.2)
    return None, None


def main():
    in_private_session()
    if len(sys.argv) != 2:
        fail("usage: atspi_check.py PATH_TO_KV5EDIT")
    editor_path = sys.argv[1]
    if not os.access(editor_path, os.X_OK):
        fail("the editor is not built: " + editor_path)
    try:
        import pyatspi
    except ImportError:
        fail("pyatspi not found for " + sys.executable +
             " (package python3-pyatspi; scripts/setup.sh installs it)")

    server, display = start_x_server()
    editor = None
    home = tempfile.mkdtemp(prefix="kv5-atspi-")
    try:
        os.environ["DISPLAY"] = display
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_RUNTIME_DIR": home,
        })
        # The bus the screen reader and the editor meet on, started as a desktop starts it.
        status = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], capture_output=True, text=True, timeout=20)
        if status.returncode != 0 or "unix:" not in status.stdout:
            fail("the accessibility bus did not come up (package at-spi2-core): " +
                 (status.stderr or status.stdout).strip())
        # Two images of the wrong size in the user's firmware folder: each is told in a notice
        # at start-up, the second one six seconds after the first.
        firmware = os.path.join(home, "data", "Ornvek GmbH", "KV5Edit", "firmware")
        os.makedirs(firmware)
        for name in ("IDR_FW_V15_BIN", "IDR_FW_V20_BIN"):
            with open(os.path.join(firmware, name + ".bin"), "wb") as image:
                image.write(b"\0" * 100)
        heard = []
        listener = lambda event: heard.append(
            (event.type, event.source, event.source.name, event.detail1,
             event.source.description))
        pyatspi.Registry.registerEventListener(
            listener, "object:property-change:accessible-name", "object:state-changed")
        started = time.time()
        editor = subprocess.Popen([editor_path], env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
        desktop = pyatspi.Registry.getDesktop(0)
        app, window = find_editor(desktop, 30)
        if window is None:
            editor.kill()
            output = editor.communicate()[0].decode(errors="replace")
            fail("the editor's window did not reach the accessibility bus within 30 s "
                 "(is Qt's AT-SPI bridge there?)\n" + output)
        problems, total, named = walk_pages(pyatspi, window)
        problems += hear_notices_and_keys(pyatspi, window, heard, started)
        print("named interactive controls: %d / %d" % (named, total), flush=True)
        if total < 100:
            problems.append("only %d interactive controls were found: the walk did not see "
                            "the pages" % total)
        if problems:
            fail("\n".join(problems))
        print("PASS", flush=True)
    finally:
        if editor is not None and editor.poll() is None:
            editor.terminate()
            try:
                editor.wait(10)
            except subprocess.TimeoutExpired:
                editor.kill()
        server.terminate()
        server.wait()
        shutil.rmtree(home, ignore_errors=True)


def pump(seconds):
    """Lets the events that arrived reach the listener."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    deadline = time.time() + seconds
    while time.time() < deadline:
        while context.iteration(False):
            pass
        time.sleep(0.05)


def hear_notices_and_keys(pyatspi, window, heard, started):
    problems = []
    # The second firmware notice follows the first after its six seconds.
    deadline = started + 30
    second = None
    while time.time() < deadline and second is None:
        pump(0.5)
        told = [h for h in heard if h[0] == "object:property-change:accessible-name" and
                h[4] == "Notices" and "IDR_FW_V20_BIN" in (h[2] or "")]
        second = told[0] if told else None
    if second is None:
        problems.append("a notice shown in the notice line did not reach the bus as a name "
                        "change within 30 s")
    else:
        pump(0.5)
        times = sum(1 for h in heard if h[4] == "Notices" and h[2] == second[2])
        if times != 1:
            problems.append("the notice \"%s\" was told %d times" % (second[2], times))

    key = find(window, lambda a: a.getRole() in KEY_ROLES and a.name == "C 4")
    if key is None:
        return problems + ["no key \"C 4\" to press"]
    del heard[:]
    if not press(pyatspi, key):
        return problems + ["the key \"C 4\" has no press action"]
    pump(1.5)
    # A sounding key is a pressed toggle button: its checked state changes.
    pressed = [h[3] for h in heard if h[0] == "object:state-changed:checked" and h[2] == "C 4"]
    if pressed != [1, 0]:
        problems.append("pressing the key \"C 4\" was heard as %s instead of pressed, then "
                        "released" % pressed)
    return problems


INTERACTIVE = None
RANGED = None
KEY_ROLES = None


def walk_pages(pyatspi, window):
    global INTERACTIVE, RANGED, KEY_ROLES
    # A key is a button that is pressed while it sounds: a toggle button.
    KEY_ROLES = {pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_PUSH_BUTTON}
    INTERACTIVE = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
                   pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
                   pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_SLIDER, pyatspi.ROLE_LIST,
                   pyatspi.ROLE_PAGE_TAB_LIST, pyatspi.ROLE_TOGGLE_BUTTON,
                   pyatspi.ROLE_PAGE_TAB}
    RANGED = {pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON}
    tab_list = find(window, lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB_LIST)
    if tab_list is None:
        return ["no page tab list in the window"], 0, 0
    # The tab bar's scroll arrows are its children too.
    tabs = [t for t in (tab_list.getChildAtIndex(i) for i in range(tab_list.childCount))
            if t is not None and t.getRole() == pyatspi.ROLE_PAGE_TAB]
    if len(tabs) != 5:
        return ["%d page tabs instead of 5" % len(tabs)], 0, 0
    problems = []
    seen = {}
    for tab in tabs:
        if not press(pyatspi, tab):
            problems.append("the tab \"%s\" cannot be chosen" % tab.name)
            continue
        time.sleep(0.3)
        visit(pyatspi, window, tab.name, seen, problems)
    keys = find_all(window, lambda a: a.getRole() in KEY_ROLES and
                    a.parent is not None and a.parent.name == "Keyboard")
    key_names = [k.name for k in keys]
    for expected in ("C 4", "C sharp 4", "B 5"):
        if expected not in key_names:
            problems.append("the keyboard does not list the key \"%s\"" % expected)
    total = len(seen)
    named = sum(1 for ok in seen.values() if ok)
    return problems, total, named


def press(pyatspi, accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return False
    for i in range(action.nActions):
        if action.getName(i) in ("press", "Press", "click", "switch", "SetFocus"):
            return action.doAction(i)
    return action.nActions > 0 and action.doAction(0)


def find(root, test):
    found = find_all(root, test, first=True)
    return found[0] if found else None


def find_all(root, test, first=False):
    result = []
    stack = [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        if test(node):
            result.append(node)
            if first:
                return result
        stack.extend(node.getChildAtIndex(i) for i in reversed(range(node.childCount)))
    return result


def shown_value(pyatspi, accessible, role):
    """What the control shows: the text of a field, the choices of a combo box."""
    if role in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY):
        try:
            text = accessible.queryText()
            return {text.getText(0, text.characterCount)}
        except NotImplementedError:
            return set()
    if role == pyatspi.ROLE_COMBO_BOX:
        choices = set()
        try:
            text = accessible.queryText()
            choices.add(text.getText(0, text.characterCount))
        except NotImplementedError:
            pass
        for item in find_all(accessible, lambda a: a.getRole() == pyatspi.ROLE_LIST_ITEM):
            choices.add(item.name)
        return choices
    return set()


def visit(pyatspi, node, page, seen, problems):
    if node is None:
        return
    states = node.getState()
    if not states.contains(pyatspi.STATE_SHOWING):
        return
    role = node.getRole()
    # The combo boxes' lists are visited as part of their combo box.
    if role == pyatspi.ROLE_COMBO_BOX or role in INTERACTIVE:
        check(pyatspi, node, role, page, seen, problems)
        if role == pyatspi.ROLE_COMBO_BOX:
            return
    for i in range(node.childCount):
        visit(pyatspi, node.getChildAtIndex(i), page, seen, problems)


def check(pyatspi, node, role, page, seen, problems):
    if role == pyatspi.ROLE_PAGE_TAB and node.parent is not None:
        key = ("tab", node.name)
    else:
        key = (node.path if hasattr(node, "path") else None, node.getRoleName(), node.name,
               str(node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)))
    if key in seen:
        return
    name = (node.name or "").strip()
    what = "%s: %s \"%s\"" % (page, node.getRoleName(), name)
    ok = True
    if not name:
        problems.append(what + " has no name")
        ok = False
    elif name in shown_value(pyatspi, node, role) and role != pyatspi.ROLE_PAGE_TAB:
        problems.append(what + " is named by the value it shows")
        ok = False
    if role in RANGED:
        try:
            value = node.queryValue()
            value.currentValue
        except NotImplementedError:
            problems.append(what + " reports no value")
            ok = False
    seen[key] = ok


if __name__ == "__main__":
    main()
