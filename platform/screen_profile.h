#pragma once
// The colour profile of a screen, as the desktop publishes it: on X, the ICC profile in the
// root window's _ICC_PROFILE property (_ICC_PROFILE_1, _2, ... for the second screen on), as
// colour managers such as colord set it. Needs a QGuiApplication.

#include <QByteArray>

class QScreen;

namespace platform {

// The ICC profile of `screen` (null: the primary one); empty where the desktop publishes none
// (or the platform is not X: Wayland, offscreen), which is to be taken as sRGB.
QByteArray screenProfile(const QScreen* screen);

}  // namespace platform
