// How soon opening a 24-megapixel JPEG shows something and lets the brush work, against
// QImageReader decoding the same file alone, in one run. The window is as large as a laptop's
// screen gives (room for a canvas of about 1712 x 880 pixels, the photo shown at fit) and opens
// the photo in place of another picture. The first view is the canvas painted with the photo's quick view; the brush works
// once the whole photo is read, adopted and painted. Prints the medians and their ratios; the
// aims are at most 0.3 for the first view and at most 1.05 for the brush. Also the floor of any
// quick view made by a scaled decode: libjpeg's decode at 1/8 alone; and the quick view of the
// same photo with restart markers, which lets it be decoded in bands on several threads.
// Usage: bench_first_view [RUNS]   (the photo goes to a temporary folder under TMPDIR)

#include "bench/big_photo.h"
#include "editor/form1.h"
#include "editor/picture_loading.h"
#include "picture/jpeg_decoder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace {

// Notes when the canvas has first painted a quick view since it was armed: the paint is
// carried out here, before the time is taken, so that it counts.
class FirstViewClock : public QObject {
public:
    explicit FirstViewClock(editor::Form1& form) : m_form(form) {}

    void arm(const QElapsedTimer& since)
    {
        m_since = &since;
        m_ms = -1;
    }
    double ms() const { return m_ms; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_ms >= 0 || !m_form.document().hasPreview())
            return false;
        watched->event(event);
        m_ms = double(m_since->nsecsElapsed()) / 1e6;
        return true;
    }

private:
    editor::Form1& m_form;
    const QElapsedTimer* m_since = nullptr;
    double m_ms = -1;
};

// `jpeg` with a restart marker at the start of every MCU row, as many cameras write one, its
// coefficients copied as they are (libjpeg's transcoding: no pixel changes).
QByteArray withRestartMarkers(const QByteArray& jpeg)
{
    jpeg_decompress_struct in;
    jpeg_compress_struct out;
    jpeg_error_mgr inErrors, outErrors;
    in.err = jpeg_std_error(&inErrors);
    out.err = jpeg_std_error(&outErrors);
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_save_markers(&in, JPEG_COM, 0xffff);
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&in, JPEG_APP0 + m, 0xffff);
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&out, &bytes, &size);
    jpeg_copy_critical_parameters(&in, &out);
    out.restart_in_rows = 1;
    jpeg_write_coefficients(&out, coefficients);
    for (jpeg_saved_marker_ptr m = in.marker_list; m != nullptr; m = m->next)
        if (m->marker != JPEG_APP0)  // libjpeg writes its own JFIF
            jpeg_write_marker(&out, m->marker, m->data, m->data_length);
    jpeg_finish_compress(&out);
    jpeg_finish_decompress(&in);
    const QByteArray result(reinterpret_cast<const char*>(bytes), qsizetype(size));
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    std::free(bytes);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    bench::writePhoto(path);
    const QString other = dir.filePath(QStringLiteral("other.png"));
    if (!QImage(64, 48, QImage::Format_RGB32).save(other)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(other));
        return 1;
    }

    editor::Form1 form;
    form.resize(1760, 960);
    form.show();
    QCoreApplication::processEvents();
    FirstViewClock clock(form);
    form.Picture1->installEventFilter(&clock);

    // Qt's default allocation limit (128 MB) is too small for 6000 x 4000 in 32 bits.
    QImageReader::setAllocationLimit(256);
    const auto qtAlone = [&] {
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull())
            std::exit(1);
    };
    std::vector<double> firstViews;
    const auto open = [&] {
        // Back to a small picture first, outside the clock, so that each run opens the photo
        // in place of another.
        form.Picture1->removeEventFilter(&clock);
        if (form.openPicture(other))
            std::exit(1);
        form.Picture1->repaint();
        form.Picture1->installEventFilter(&clock);
        QElapsedTimer since;
        since.start();
        clock.arm(since);
        if (const auto error = form.openPicture(path)) {
            std::fprintf(stderr, "%s\n", qPrintable(*error));
            std::exit(1);
        }
        form.Picture1->repaint();
        firstViews.push_back(clock.ms());
        return double(since.nsecsElapsed()) / 1e6;
    };
    // The quick view's part of the first view: the file's bytes and the scaled decode alone.
    const auto previewAlone = [&] {
        if (!editor::PictureLoading::previewOf(path, form.Picture1->canvasArea().size()))
            std::exit(1);
    };
    // The floor of a quick view made by a scaled decode: libjpeg's decode at 1/8 of the photo's
    // bytes already in memory, with nothing else. At 1/8 each block gives one pixel from its DC
    // coefficient alone, so what is left is the Huffman decode of the whole scan, which no scale
    // skips.
    QFile photo(path);
    if (!photo.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = photo.readAll();
    const auto scaledAlone = [&] {
        picture::JpegDecodeSettings settings;
        settings.eighths = [](QSize) { return 1; };
        settings.fast = true;
        if (picture::decodeJpeg(bytes, settings).outcome != picture::JpegDecoded::Outcome::Decoded)
            std::exit(1);
    };
    // The same photo with a restart marker every MCU row, whose quick view is decoded in
    // bands on several threads.
    const QString restarts = dir.filePath(QStringLiteral("restarts.jpg"));
    {
        QFile file(restarts);
        const QByteArray marked = withRestartMarkers(bytes);
        if (!file.open(QIODevice::WriteOnly) || file.write(marked) != marked.size())
            return 1;
    }
    const auto qtRestartsAlone = [&] {
        QImageReader reader(restarts);
        if (reader.read().isNull())
            std::exit(1);
    };
    const auto previewRestartsAlone = [&] {
        if (!editor::PictureLoading::previewOf(restarts, form.Picture1->canvasArea().size()))
            std::exit(1);
    };
    std::vector<double> alone, brush, preview, scaled, qtRestarts, previewRestarts;
    const auto time = [](auto&& f) {
        QElapsedTimer t;
        t.start();
        f();
        return double(t.nsecsElapsed()) / 1e6;
    };
    for (int i = 0; i < runs; ++i) {
        alone.push_back(time(qtAlone));
        brush.push_back(open());
        preview.push_back(time(previewAlone));
        scaled.push_back(time(scaledAlone));
        qtRestarts.push_back(time(qtRestartsAlone));
        previewRestarts.push_back(time(previewRestartsAlone));
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    if (median(firstViews) < 0) {
        std::fprintf(stderr, "the canvas never showed a quick view\n");
        return 1;
    }
    const double qt = median(alone), first = median(firstViews), works = median(brush),
                 quick = median(preview), floor = median(scaled),
                 qtMarked = median(qtRestarts), quickMarked = median(previewRestarts);
    std::printf("open %d x %d JPEG (%lld bytes) in a canvas of %d x %d, median of %d:\n",
                bench::PhotoWidth, bench::PhotoHeight,
                static_cast<long long>(QFileInfo(path).size()),
                form.Picture1->canvasArea().width(), form.Picture1->canvasArea().height(), runs);
    std::printf("  QImageReader, whole picture  %8.1f ms\n", qt);
    std::printf("  first view on the canvas     %8.1f ms   ratio %.3f  (aim: at most 0.3)\n",
                first, first / qt);
    std::printf("    of which the quick view alone %6.1f ms\n", quick);
    std::printf("    floor, libjpeg at 1/8 alone   %6.1f ms   ratio %.3f\n", floor, floor / qt);
    std::printf("  the brush works              %8.1f ms   ratio %.3f  (aim: at most 1.05)\n",
                works, works / qt);
    std::printf("with a restart marker every MCU row, the quick view decoded in bands on %d "
                "threads:\n",
                std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 8));
    std::printf("  QImageReader, whole picture  %8.1f ms\n", qtMarked);
    std::printf("  the quick view alone         %8.1f ms   ratio %.3f\n", quickMarked,
                quickMarked / qtMarked);
    return 0;
}
