/*
 * Makes test pictures as raw bytes, reads files and metadata back, and runs work in a forked child
 * so that a resource limit never touches the test process. readUnderAddressLimit builds on
 * saidByChild, which carries the child's answer back through a pipe. Functions that use ASSERT
 * return void, as gtest requires, so their results come out through reference parameters.
 */
#include "picture_test_files.h"

#include "picture/picture_file.h"

#include <QFile>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace picturetest {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    return file.readAll();
}

QByteArray pngHeaderOnly(quint32 width, quint32 height, bool interlaced)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    for (quint32 v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.append(char((v >> shift) & 0xff));
    // Bit depth 16, colour type 6 (RGBA), compression 0, filter 0, then interlace 0 or 1.
    ihdr.append(char(16)).append(char(6)).append(char(0)).append(char(0)).append(char(interlaced));
    appendChunk(png, "IHDR", ihdr);
    QByteArray zeros(4096, '\0');
    // compressBound gives the worst-case size; compress then sets packedSize to the bytes really
    // used, and the resize cuts off the rest.
    QByteArray packed(int(compressBound(uLong(zeros.size()))), '\0');
    uLongf packedSize = uLongf(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
             reinterpret_cast<const Bytef*>(zeros.constData()), uLong(zeros.size()));
    packed.resize(int(packedSize));
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return png;
}

QByteArray withMetadata(const QByteArray& file, const std::function<void(Exiv2::Image&)>& tag)
{
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()),
                                           long(file.size()));
    // Read first, so that tag adds to the metadata already there instead of replacing it all on
    // write.
    image->readMetadata();
    tag(*image);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.open();
    QByteArray out(int(io.size()), '\0');
    io.read(reinterpret_cast<Exiv2::byte*>(out.data()), long(out.size()));
    io.close();
    return out;
}

std::unique_ptr<Exiv2::Image> metadataOf(const QString& path)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    return std::unique_ptr<Exiv2::Image>(image.release());
}

long statusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The key must start the line; stol skips the blanks after it and stops at the unit, so
    // "VmRSS:   1234 kB" gives 1234.
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return -1;
}

void saidByChild(const std::function<QByteArray()>& work, QByteArray& said, int& status)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const QByteArray out = work();
        _exit(write(ends[1], out.constData(), size_t(out.size())) == out.size() ? 0 : 1);
    }
    // The parent's copy of the write end must go, or read would never report the end of the data.
    close(ends[1]);
    said.clear();
    char buffer[512];
    // Drained before waitpid: a child with more to say than the pipe holds would otherwise block
    // in write while the parent waited for it.
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, int(got));
    close(ends[0]);
    ASSERT_EQ(waitpid(child, &status, 0), child);
}

void readUnderAddressLimit(const QString& file, long limitKb, bool hardLimit, QByteArray& said,
                           int& status)
{
    saidByChild(
        [&] {
            const rlim_t soft = rlim_t(limitKb) * 1024;
            // With hard equal to soft, an unprivileged child can't raise its limit again;
            // otherwise it may. A limitKb of 1024 gives 1048576 bytes.
            const rlimit limit{soft, hardLimit ? soft : RLIM_INFINITY};
            setrlimit(RLIMIT_AS, &limit);
            picture::OpenedPicture read;
            const auto error = picture::readPicture(file, read);
            return error ? error->toUtf8() : QByteArray("read");
        },
        said, status);
}

}  // namespace picturetest
