/*
 * Reads a screen's colour profile from the X server, turning the screen's place in Qt's list into
 * a property name, the name into an atom and the atom into the bytes held on the root window, with
 * an empty array returned as soon as a step fails.
 */
#include "platform/screen_profile.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace platform {

namespace {

// A profile is a few kilobytes; a table-based one may hold a few megabytes.
constexpr std::uint32_t MaxProfileWords = (std::uint32_t{16} << 20) / 4;

xcb_atom_t atomNamed(xcb_connection_t* connection, const std::string& name)
{
    xcb_intern_atom_reply_t* const reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    if (reply == nullptr)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

}  // namespace

QByteArray screenProfile(const QScreen* screen)
{
    const auto* x11 = qGuiApp != nullptr
                          ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                          : nullptr;
    xcb_connection_t* const connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr)
        return {};
    const qsizetype index =
        screen != nullptr ? QGuiApplication::screens().indexOf(const_cast<QScreen*>(screen)) : 0;
    // The first screen has no number and the second is _ICC_PROFILE_1. A screen that is not in the
    // list has index -1 and so gets the first one's name.
    const std::string name =
        index > 0 ? "_ICC_PROFILE_" + std::to_string(index) : std::string("_ICC_PROFILE");
    // Only a property that is there: an atom made for the asking names none.
    const xcb_atom_t atom = atomNamed(connection, name);
    if (atom == XCB_ATOM_NONE)
        return {};
    const xcb_screen_t* const root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (root == nullptr)
        return {};
    xcb_get_property_reply_t* const reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root->root, atom, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         MaxProfileWords),
        nullptr);
    if (reply == nullptr)
        return {};
    QByteArray profile;
    // A property that is not set comes back with format 0, and bytes_after is above 0 when it is
    // longer than the 16 MiB asked for; both leave the profile empty rather than cut short.
    if (reply->format == 8 && reply->bytes_after == 0)
        profile = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                             xcb_get_property_value_length(reply));
    std::free(reply);
    return profile;
}

}  // namespace platform
