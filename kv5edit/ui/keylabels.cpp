/*
 * Fills a table of key labels once and then answers lookups by scan code. The US characters go in
 * first; if a keyboard layout can be compiled with xkbcommon, its labels replace the whole table
 * and the user-layout flag is set. Filling and lookup both index by key number minus the first
 * playing key, so the two must stay in step.
 */
#include "ui/keylabels.h"

#include "ui/pckeymap.h"

#include <QGuiApplication>

#ifdef KV5_HAVE_XKBCOMMON
#include <xkbcommon/xkbcommon.h>

#include <QByteArray>
#include <QList>

#include <cstdlib>
#endif
#if defined(KV5_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

int slotOf(int scanCode)
{
    const int key = PcKeyMap::scanToKey(scanCode);
    return key < 0 ? -1 : key - PcKeyMap::kFirstKey;
}

#ifdef KV5_HAVE_XKBCOMMON

// The keyboard names (rules, model, layout, variant, options) of the X server, as it keeps
// them in the root window's property _XKB_RULES_NAMES.
QList<QByteArray> x11KeyboardNames()
{
#if defined(KV5_HAVE_XCB) && QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return {};
    }
    // The names arrive as one block separated by zero bytes: "evdev\0pc105\0de\0\0\0" splits so
    // that entry 2 is the layout, "de".
    const char name[] = "_XKB_RULES_NAMES";
    // The 1 asks only for an existing atom, so a server without the property answers XCB_ATOM_NONE
    // instead of creating it.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof(name) - 1, name), nullptr);
    if (atom == nullptr) {
        return {};
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_get_property_reply_t* property = nullptr;
    if (atom->atom != XCB_ATOM_NONE && screen != nullptr) {
        property = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_STRING, 0, 1024),
            nullptr);
    }
    free(atom);
    if (property == nullptr) {
        return {};
    }
    // Copied with its explicit length, because the reply's memory is freed next.
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(property)),
                           xcb_get_property_value_length(property));
    free(property);
    return value.split('\0');
#else
    return {};
#endif
}

bool readLayout(std::array<QString, 29>& labels)
{
    // Fields left null make xkbcommon use its XKB_DEFAULT_ environment variables, which is what
    // the second branch below relies on.
    xkb_rule_names names{};
    // Must outlive the keymap's creation: names only points into these byte arrays.
    const QList<QByteArray> x11Names = x11KeyboardNames();
    if (x11Names.size() >= 3 && !x11Names[2].isEmpty()) {
        names.rules = x11Names[0].constData();
        names.model = x11Names[1].constData();
        names.layout = x11Names[2].constData();
        names.variant = x11Names.size() > 3 ? x11Names[3].constData() : nullptr;
        names.options = x11Names.size() > 4 ? x11Names[4].constData() : nullptr;
    } else if (std::getenv("XKB_DEFAULT_LAYOUT") == nullptr) {
        // Nothing tells the user's layout (a Wayland compositor keeps it to itself).
        return false;
    }
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) {
        return false;
    }
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    bool read = false;
    if (keymap != nullptr) {
        for (int k = PcKeyMap::kFirstKey; k <= PcKeyMap::kLastKey; ++k) {
            const xkb_keysym_t* symbols = nullptr;
            // XKB keycodes lie 8 above the kernel's key codes: scan code 44 becomes keycode 52.
            const xkb_keycode_t code = static_cast<xkb_keycode_t>(PcKeyMap::keyToScan(k) + 8);
            QString label;
            // Layout 0, level 0 is the unshifted symbol of the first layout, so "de,us" is
            // labelled from "de".
            if (xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &symbols) > 0) {
                const char32_t character = xkb_keysym_to_utf32(symbols[0]);
                // A symbol without a character converts to 0; it and the control characters leave
                // the label empty.
                if (character >= 0x20) {
                    label = QString::fromUcs4(&character, 1).toUpper();
                }
            }
            labels[static_cast<size_t>(k - PcKeyMap::kFirstKey)] = label;
        }
        xkb_keymap_unref(keymap);
        read = true;
    }
    xkb_context_unref(context);
    return read;
}

#endif

} // namespace

KeyLabels KeyLabels::usLayout()
{
    KeyLabels labels;
    for (int k = PcKeyMap::kFirstKey; k <= PcKeyMap::kLastKey; ++k) {
        labels.mLabels[static_cast<size_t>(k - PcKeyMap::kFirstKey)] =
            QString(QLatin1Char(PcKeyMap::usKeyLabel(PcKeyMap::keyToScan(k))));
    }
    return labels;
}

KeyLabels KeyLabels::fromPlatform()
{
    KeyLabels labels = usLayout();
#ifdef KV5_HAVE_XKBCOMMON
    // Read into a separate array, so that a failed read leaves the US labels whole.
    std::array<QString, kKeys> read;
    if (readLayout(read)) {
        labels.mLabels = read;
        labels.mUserLayout = true;
    }
#endif
    return labels;
}

QString KeyLabels::label(int scanCode) const
{
    const int slot = slotOf(scanCode);
    return slot < 0 ? QString() : mLabels[static_cast<size_t>(slot)];
}
