// The index of a JPEG's scan goes with the document's file bytes to the save: made of the
// bytes read, made again of the bytes a save wrote, and none where the bytes are gone or are
// no JPEG's, so that a save never copies bits from a file other than the one it saves over.

#include "document/picture_document.h"
#include "tests/support/picture_bytes.h"

#include <gtest/gtest.h>

namespace {

QByteArray jpegOf(const QImage& picture) { return test_support::encode(picture, "jpeg", 90); }

TEST(DocumentScanIndex, FollowsTheFileBytesFromOpeningToEachSave)
{
    QImage picture(90, 60, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 3, y * 4, (x * y) % 256));
    picture::OpenedPicture opened;
    opened.rgb = picture;
    opened.format = "jpeg";
    opened.fileBytes = jpegOf(picture);
    const QByteArray read = opened.fileBytes;
    document::PictureDocument d =
        document::PictureDocument::opened(std::move(opened), QStringLiteral("photo.jpg"));

    const picture::JpegOriginal first = d.jpegOriginal();
    ASSERT_TRUE(first.scanIndex);
    ASSERT_TRUE(first.scanIndex->index()) << qPrintable(first.scanIndex->why());
    EXPECT_EQ(first.scanIndex->bytes(), read);
    EXPECT_EQ(first.scanIndex->index()->width(), 90);

    QImage edited = picture;
    edited.setPixel(5, 5, qRgb(255, 0, 0));
    const QByteArray written = jpegOf(edited);
    d.markSaved(QStringLiteral("photo.jpg"), "jpeg", picture::FileIdentity{}, written);
    const picture::JpegOriginal second = d.jpegOriginal();
    ASSERT_TRUE(second.scanIndex);
    EXPECT_EQ(second.scanIndex->bytes(), written);
    EXPECT_TRUE(second.scanIndex->index());

    struct Save {
        const char* name;
        QByteArray format;
        QByteArray written;
    } without[] = {{"no bytes kept", "jpeg", {}}, {"saved as PNG", "png", {}}};
    for (const Save& s : without) {
        d.markSaved(QStringLiteral("photo.x"), s.format, picture::FileIdentity{}, s.written);
        EXPECT_FALSE(d.jpegOriginal().scanIndex) << s.name;
    }
}

}  // namespace
