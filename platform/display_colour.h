#pragma once
// The conversion of a picture's pixels, as shown, from the colour profile the file gives them
// to the screen's, so that the screen shows the picture's own colours. Only what is painted is
// converted: the picture's pixels, edited, recorded and saved, stay the file's values.
//
// The converted pixels are kept, tile by tile as they are first painted, so that a repaint of
// pixels that did not change (the brush outline moving, a window uncovered) converts nothing;
// the caller says where pixels changed (pictureChanged), and of those only the ones whose value
// differs from the one last converted are converted again: a soften step's rectangle holds many
// that it left as they were. For that the picture's pixels as last converted are kept beside
// the converted ones, tile by tile, each tile's rows one after the other: a step's short rows
// are then near one another in memory rather than a picture's row apart.
//
// Profiles are ICC profiles as bytes. A picture without one is shown as it is, unconverted (its
// values taken as the screen's, as every viewer without colour management does); a screen
// without one is taken to be sRGB. The transform is lcms2's for the pair of profiles
// (platform/colour_transform.h), kept until either changes. A profile that lcms2 cannot read,
// or a pair it cannot join, is shown unconverted as well. A grey profile converts each pixel
// from its grey; it is for a grey picture only (pixelsGrey), and the caller gives none for a
// colour one, whose pixels it does not describe.

#include "platform/colour_transform.h"

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <memory>
#include <vector>

class QPainter;

namespace platform {

// Whether every pixel of `image` (Format_RGB32 or Format_ARGB32) is grey, R = G = B: the only
// pixels a grey profile describes.
bool pixelsGrey(const QImage& image);

class DisplayColour {
public:
    DisplayColour();
    ~DisplayColour();
    DisplayColour(const DisplayColour&) = delete;
    DisplayColour& operator=(const DisplayColour&) = delete;

    // The profile the picture's pixels are in; empty: none. The screen's; empty: sRGB.
    void setProfiles(const QByteArray& picture, const QByteArray& screen);

    // Whether pixels are converted (the picture has a profile that could be joined to the
    // screen's).
    bool converts() const { return m_transform != nullptr; }
    // Whether the conversion takes lcms2's tables rather than lcms2's per-pixel calls
    // (platform/colour_transform.h); false unless converts().
    bool convertsWithTables() const { return m_transform != nullptr && m_transform->usesTables(); }

    // Draws the pixels `source` of `image` (Format_RGB32 or Format_ARGB32, the picture whose
    // changes pictureChanged is told of) at `target` (the same size) with `painter`, converted
    // when converts().
    void draw(QPainter& painter, const QRect& target, const QImage& image, const QRect& source);

    // Converts the pixels `rect` of `shown` (Format_RGB32 or Format_ARGB32, pixels as they are
    // shown: the picture at a zoom, or over a checkerboard) in place, when converts(); nothing
    // of them is kept. For what is not the picture's own pixels one for one, which draw keeps.
    void convertShown(QImage& shown, const QRect& rect) const;

    // The pixels `rect` of `image` changed (were written) since they were last drawn.
    void pictureChanged(const QImage& image, const QRect& rect);
    // The picture was replaced, or changed all over: nothing kept is shown again.
    void pictureReplaced();

private:
    // Converts the tiles of `image` that `rect` reaches and are not kept yet.
    void convertTiles(const QImage& image, const QRect& rect);
    // Converts the pixels `rect` (inside the picture) of `image` into m_shown.
    void convertRect(const QImage& image, const QRect& rect);
    // Converts tile `at`, the pixels `tile` of the picture, keeping its pixels in m_sources.
    void convertTile(const QImage& image, std::size_t at, const QRect& tile);
    // Converts those of the pixels `rect` of kept tile `at` (`tile`) that differ from what
    // m_sources keeps of it.
    void updateTile(const QImage& image, std::size_t at, const QRect& tile, const QRect& rect);

    QByteArray m_picture;
    QByteArray m_screen;
    std::unique_ptr<ColourTransform> m_transform;  // null: shown unconverted
    QImage m_shown;               // the picture converted, where m_converted says
    // For each tile, row by row: the picture's pixels (Tile x Tile, rows Tile pixels apart) its
    // part of m_shown was converted from; null where there was no room for them.
    std::vector<std::unique_ptr<std::uint32_t[]>> m_sources;
    std::vector<bool> m_converted;  // a tile of m_shown is kept, row by row
    int m_tilesAcross = 0;
};

}  // namespace platform
