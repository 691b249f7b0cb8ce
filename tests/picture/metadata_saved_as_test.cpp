// A camera JPEG's or a TIFF's XMP and IPTC saved as another type, judged by exiftool: XMP
// libexiv2 cannot parse is carried over as the bytes it was, into every type, with no IPTC
// merged into it; into a WebP, which has no place for IPTC, the IPTC only adds to the XMP what
// it does not say.

#include "picture/picture_file.h"
#include "picture_test_files.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

const QByteArray XmpHead =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
    " xmlns:dc='http://purl.org/dc/elements/1.1/'><xmp:Rating>3</xmp:Rating>";
const QByteArray XmpTail =
    "<xmp:CreatorTool>Cam 1</xmp:CreatorTool><dc:subject><rdf:Bag><rdf:li>holiday</rdf:li>"
    "<rdf:li>sea</rdf:li></rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>"
    "<?xpacket end='w'?>";
// The rating twice, which libexiv2 refuses ("XMP Toolkit error 201").
const QByteArray BadXmp = XmpHead + "<xmp:Rating>4</xmp:Rating>" + XmpTail;
const QByteArray GoodXmp = XmpHead + XmpTail;

class MetadataSavedAs : public testing::Test {
protected:
    void SetUp() override
    {
        m_exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
        if (m_exiftool.isEmpty())
            GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
        ASSERT_TRUE(m_dir.isValid());
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // exiftool's output for `arguments`; fails the test where it fails.
    QByteArray exiftool(const QStringList& arguments)
    {
        QProcess tool;
        tool.start(m_exiftool, arguments);
        EXPECT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        return tool.readAllStandardOutput();
    }
    // The file's XMP packet as its bytes.
    QByteArray xmpOf(const QString& file)
    {
        return exiftool({QStringLiteral("-b"), QStringLiteral("-XMP"), file});
    }
    // One tag's value as exiftool prints it, lists joined by ", ".
    QByteArray tagOf(const QString& file, const QString& tag)
    {
        return exiftool({QStringLiteral("-s3"), QStringLiteral("-") + tag, file}).trimmed();
    }

    // A picture of `format` with the IPTC keywords "alpha" and "beta", the IPTC city Oslo and
    // `xmp`.
    void writeCameraPicture(const QString& file, const char* format, const QByteArray& xmp)
    {
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(qRgb(64, 128, 192));
        ASSERT_FALSE(picture::writePicture(file, image, {}, format, {}));
        const QString packet = path(QStringLiteral("packet.xmp"));
        ASSERT_NO_FATAL_FAILURE(picturetest::writeFile(packet, xmp));
        exiftool({QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                  QStringLiteral("-Keywords=alpha"), QStringLiteral("-Keywords=beta"),
                  QStringLiteral("-City=Oslo"), file});
        exiftool({QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                  QStringLiteral("-xmp<=") + packet, file});
    }

    void save(const QString& from, const QString& to, const char* format)
    {
        picture::OpenedPicture read;
        ASSERT_FALSE(picture::readPicture(from, read).has_value());
        ASSERT_FALSE(picture::writePicture(to, read.rgb, read.alpha, format, read.metadata));
    }

    QString m_exiftool;
    QTemporaryDir m_dir;
};

const char* const Formats[] = {"tiff", "webp", "png", "jpeg"};

// The faults: from a JPEG saved as a TIFF such XMP was dropped, as a WebP it was replaced by
// the IPTC's; from a TIFF it was dropped saved as any other type.
TEST_F(MetadataSavedAs, XmpThatCannotBeParsedIsCarriedOverAsItsBytes)
{
    for (const char* from : {"jpeg", "tiff"}) {
        const QString original = path(QStringLiteral("camera.%1").arg(QLatin1String(from)));
        writeCameraPicture(original, from, BadXmp);
        const QByteArray packet = xmpOf(original);
        ASSERT_TRUE(packet.contains("<xmp:Rating>4</xmp:Rating>")) << packet.toStdString();
        for (const char* format : Formats) {
            SCOPED_TRACE(std::string(from) + " saved as " + format);
            const QString saved = path(QStringLiteral("saved.%1").arg(QLatin1String(format)));
            save(original, saved, format);
            EXPECT_EQ(xmpOf(saved).toStdString(), packet.toStdString());
        }
    }
}

// The fault: into a WebP, the IPTC keywords replaced the XMP subject.
TEST_F(MetadataSavedAs, IptcAddsToTheXmpOnlyWhatItDoesNotSay)
{
    const QString original = path(QStringLiteral("camera.jpg"));
    writeCameraPicture(original, "jpeg", GoodXmp);
    for (const char* format : Formats) {
        SCOPED_TRACE(format);
        const QString saved = path(QStringLiteral("saved.%1").arg(QLatin1String(format)));
        save(original, saved, format);
        // A WebP's XMP holds the IPTC keywords it lacked too, after its own.
        EXPECT_EQ(tagOf(saved, QStringLiteral("XMP-dc:Subject")).toStdString(),
                  qstrcmp(format, "webp") == 0 ? "holiday, sea, alpha, beta" : "holiday, sea");
        EXPECT_EQ(tagOf(saved, QStringLiteral("XMP-xmp:Rating")).toStdString(), "3");
        EXPECT_EQ(tagOf(saved, QStringLiteral("XMP-xmp:CreatorTool")).toStdString(), "Cam 1");
        if (qstrcmp(format, "webp") == 0) {
            EXPECT_EQ(tagOf(saved, QStringLiteral("XMP-photoshop:City")).toStdString(), "Oslo");
        } else {
            EXPECT_EQ(tagOf(saved, QStringLiteral("IPTC:Keywords")).toStdString(), "alpha, beta");
            EXPECT_EQ(tagOf(saved, QStringLiteral("IPTC:City")).toStdString(), "Oslo");
        }
    }
}

}  // namespace
