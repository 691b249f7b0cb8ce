// Reading a picture file from arbitrary bytes, through every image plugin Qt has (the format
// is found from the content, as for a user's file) and libexiv2's metadata readers. A fault
// aborts with what was wrong:
//   - a refused file gives one line, "cannot open "PATH": why", and leaves the picture as
//     it was;
//   - an accepted file gives an RGB32 picture within the side limit, an Alpha8 plane of its
//     size or none, and a format name; writing it back as PNG with its metadata works (or
//     fails with one line) and reads again at the same size.
// Nothing may print: the process's standard error is checked to stay empty.
// The bytes go to a memory file, read through its /proc/self/fd path.

#include "picture/picture_file.h"

#include <QCoreApplication>
#include <QString>

#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_stderr = -1;  // the real standard error, while an input has it set aside

[[noreturn]] void fault(const std::string& what)
{
    if (g_stderr >= 0)
        dup2(g_stderr, STDERR_FILENO);
    std::fprintf(stderr, "fuzz_picture_reader: %s\n", what.c_str());
    std::abort();
}

int g_input = -1;
int g_errors = -1;  // standard error while an input is read
QString g_inputPath;
QString g_outputPath;

bool oneLine(const QString& line, const char* start)
{
    return line.startsWith(QLatin1String(start)) && !line.contains(QLatin1Char('\n'));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    g_input = memfd_create("fuzz-picture-in", MFD_CLOEXEC);
    if (g_input < 0)
        fault("no memory file");
    g_inputPath = QStringLiteral("/proc/self/fd/%1").arg(g_input);
    g_errors = memfd_create("fuzz-picture-stderr", MFD_CLOEXEC);
    g_stderr = dup(STDERR_FILENO);
    if (g_errors < 0 || g_stderr < 0)
        fault("cannot set standard error aside");
    // The sanitizers' reports go to the real standard error, also while it is set aside.
    __sanitizer_set_report_fd(reinterpret_cast<void*>(std::intptr_t(g_stderr)));
    // The written copy goes to a temporary folder: saving replaces the file by renaming.
    char folder[] = "/tmp/fuzz_picture_reader-XXXXXX";
    if (!mkdtemp(folder))
        fault("no temporary folder");
    g_outputPath = QString::fromLocal8Bit(folder) + QStringLiteral("/copy.png");
    return 0;
}

namespace {

void readAndWriteBack();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (ftruncate(g_input, 0) != 0 || pwrite(g_input, data, size, 0) != ssize_t(size))
        fault("cannot fill the memory file");
    if (ftruncate(g_errors, 0) != 0)
        fault("cannot empty the standard error file");
    std::fflush(stderr);
    dup2(g_errors, STDERR_FILENO);
    readAndWriteBack();
    std::fflush(stderr);
    dup2(g_stderr, STDERR_FILENO);
    const off_t printed = lseek(g_errors, 0, SEEK_END);
    if (printed > 0) {
        std::string text(std::size_t(std::min<off_t>(printed, 2000)), '\0');
        if (pread(g_errors, text.data(), text.size(), 0) < 0)
            text = "(unreadable)";
        fault("printed on standard error: " + text);
    }
    return 0;
}

namespace {

void readAndWriteBack()
{
    picture::OpenedPicture read;
    read.format = "untouched";
    const auto error = picture::readPicture(g_inputPath, read);
    if (error) {
        if (!oneLine(*error, "cannot open \""))
            fault("not one line: " + error->toStdString());
        if (read.format != "untouched" || !read.rgb.isNull())
            fault("a refused file changed the picture: " + error->toStdString());
        return;
    }
    if (read.rgb.isNull() || read.rgb.format() != QImage::Format_RGB32)
        fault("accepted, but no RGB32 picture");
    if (read.rgb.width() > picture::MaxPictureSide || read.rgb.height() > picture::MaxPictureSide)
        fault("accepted beyond the side limit");
    if (!read.alpha.isNull()
        && (read.alpha.format() != QImage::Format_Alpha8 || read.alpha.size() != read.rgb.size()))
        fault("an alpha plane that does not fit the picture");
    if (read.format.isEmpty())
        fault("accepted without a format name");

    // Small pictures only: writing is what the metadata copy is checked by, not the encoder.
    if (qint64(read.rgb.width()) * read.rgb.height() > 1 << 20)
        return;
    const auto written = picture::writePicture(g_outputPath, read.rgb, read.alpha, "png",
                                               read.metadata);
    if (written) {
        if (!oneLine(*written, "cannot save \""))
            fault("not one line: " + written->toStdString());
        return;
    }
    picture::OpenedPicture again;
    if (const auto reread = picture::readPicture(g_outputPath, again))
        fault("the written copy cannot be read: " + reread->toStdString());
    if (again.rgb.size() != read.rgb.size())
        fault("the written copy has another size");
}

}  // namespace
