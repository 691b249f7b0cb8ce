#include "quiet_codecs.h"

#include <QtGlobal>

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace picture {

namespace {

// Qt's image plugins (and libpng through them) report to the message handler; while a picture
// is read or written those messages are kept here instead, since the caller gets one line.
// Only the thread that installed the handler keeps its messages; others pass on.
class QuietMessages {
public:
    QuietMessages()
    {
        s_active = this;
        s_previous = qInstallMessageHandler(&QuietMessages::handle);
    }
    ~QuietMessages()
    {
        qInstallMessageHandler(s_previous);
        s_active = nullptr;
    }
    QuietMessages(const QuietMessages&) = delete;
    QuietMessages& operator=(const QuietMessages&) = delete;

    bool mentions(const char* words) const
    {
        for (const QString& m : m_messages)
            if (m.contains(QLatin1String(words), Qt::CaseInsensitive))
                return true;
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        QuietMessages* active = s_active;
        if (active && active->m_thread == std::this_thread::get_id()) {
            active->m_messages << text;
            return;
        }
        if (s_previous)
            s_previous(type, context, text);
    }

    static inline std::atomic<QuietMessages*> s_active = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    std::thread::id m_thread = std::this_thread::get_id();
    QStringList m_messages;
};

// libpng's default error handler, which Qt's PNG reader keeps, prints "libpng error: ..."
// straight to standard error before Qt gets the failure. While a picture is decoded, standard
// error goes to a memory file instead; whatever else was written meanwhile (by another thread)
// is passed on afterwards.
class QuietStandardError {
public:
    QuietStandardError()
    {
        std::fflush(stderr);
        m_capture = memfd_create("picture-stderr", MFD_CLOEXEC);
        m_saved = m_capture >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
        if (m_saved < 0 || dup2(m_capture, STDERR_FILENO) < 0) {
            closeAll();
            return;
        }
    }
    ~QuietStandardError()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        const off_t size = lseek(m_capture, 0, SEEK_END);
        if (size > 0) {
            std::string text(std::size_t(size), '\0');
            if (pread(m_capture, text.data(), text.size(), 0) == ssize_t(size)) {
                std::string others;
                std::size_t start = 0;
                while (start < text.size()) {
                    std::size_t end = text.find('\n', start);
                    end = end == std::string::npos ? text.size() : end + 1;
                    if (text.compare(start, 7, "libpng ") != 0)
                        others.append(text, start, end - start);
                    start = end;
                }
                if (!others.empty() && write(STDERR_FILENO, others.data(), others.size()) < 0)
                    others.clear();
            }
        }
        closeAll();
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    void closeAll()
    {
        if (m_saved >= 0)
            close(m_saved);
        if (m_capture >= 0)
            close(m_capture);
        m_saved = m_capture = -1;
    }
    int m_capture = -1;
    int m_saved = -1;
};

// Qt's TIFF plugin leaves libtiff's default handlers, which print every error and warning
// ("TIFFReadDirectory: ...") to standard error before Qt gets the failure; its messages name
// no library, so they cannot be told from others' there. Muted while a picture is read or
// written, on the one thread that does so.
class QuietTiff {
public:
    QuietTiff()
        : m_errors(TIFFSetErrorHandler(nullptr)), m_warnings(TIFFSetWarningHandler(nullptr))
    {
    }
    ~QuietTiff()
    {
        TIFFSetErrorHandler(m_errors);
        TIFFSetWarningHandler(m_warnings);
    }
    QuietTiff(const QuietTiff&) = delete;
    QuietTiff& operator=(const QuietTiff&) = delete;

private:
    TIFFErrorHandler m_errors;
    TIFFErrorHandler m_warnings;
};

}  // namespace

struct QuietCodecs::Held {
    QuietMessages messages;
    QuietStandardError standardError;
    QuietTiff tiff;
};

QuietCodecs::QuietCodecs() : m_held(std::make_unique<Held>()) {}

QuietCodecs::~QuietCodecs() = default;

bool QuietCodecs::mentions(const char* words) const { return m_held->messages.mentions(words); }

void muteExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

}  // namespace picture
