// The recording sessions that record_tests runs in a process of their own, on Qt's offscreen
// platform, each chosen by its first argument; the second is the folder of its files. Not a
// test: what it prints and leaves behind is checked by the test that started it.
//
//   killed FOLDER         records a session into FOLDER/session.txt, saves the canvas it gave
//                         as FOLDER/canvas.png, says "recorded mapped" (or "recorded written")
//                         and waits, never ending the recording, until it is killed.
//   without-fallocate FOLDER
//                         the same session on a file system where fallocate(2) is not
//                         supported (a seccomp filter makes it fail with EOPNOTSUPP, as FUSE
//                         and NFSv3 do); says how it recorded and ends the recording.

#include "record/session_recorder.h"

#include "editor/form1.h"
#include "platform/mouse_event_args.h"
#include "script/session_script.h"
#include "tools/event_player.h"

#include <QApplication>
#include <QFile>
#include <QImage>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// From here on, every fallocate(2) of this process fails with EOPNOTSUPP.
bool withoutFallocate()
{
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fallocate, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program {};
    program.len = static_cast<unsigned short>(std::size(filter));
    program.filter = filter;
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

void drag(replay::EventPlayer& player, int motions)
{
    for (int i = 0; i < motions; ++i)
        player.play({i == 0 ? script::EventKind::Down : script::EventKind::Move, 0,
                     platform::LeftButton, 30.5f + 0.75f * static_cast<float>(i % 400),
                     40.25f + 0.5f * static_cast<float>(i % 300)});
}

int fail(const std::string& what)
{
    std::fprintf(stderr, "recording_child: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return fail("usage: recording_child killed|without-fallocate FOLDER");
    const std::string mode = argv[1];
    const QString folder = QFile::decodeName(argv[2]);
    if (mode == "without-fallocate" && !withoutFallocate()) {
        std::printf("no seccomp: %s\n", std::strerror(errno));
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    editor::Form1 form;
    replay::EventPlayer player(form);
    replay::showAndSettle(form);

    std::string error;
    std::unique_ptr<record::SessionRecorder> recorder = record::SessionRecorder::open(
        QFile::encodeName(folder + "/session.txt").toStdString(), error);
    if (recorder)
        error = recorder->start(form, {"lumbrisca", "0.0-test"});
    if (!error.empty())
        return fail("cannot record: " + error);
    drag(player, 120);
    player.play({script::EventKind::Size, 0, 33});
    drag(player, 80);
    if (!recorder->recording())
        return fail("the recording stopped");
    if (!form.Picture1->image().save(folder + "/canvas.png"))
        return fail("cannot save the canvas");
    std::printf("recorded %s\n", recorder->mapped() ? "mapped" : "written");
    std::fflush(stdout);
    if (mode == "killed") {
        // Until the kill; the recorder is never destroyed.
        char c;
        while (::read(STDIN_FILENO, &c, 1) != 0) {
        }
        recorder.release();
        return 0;
    }
    return recorder->finish() ? 0 : fail("the recording did not finish");
}
