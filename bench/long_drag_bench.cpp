// One long left-button drag through lumbrisca-replay, at several lengths: the time per motion
// and the replayer's peak memory for each, so that a leak or a slow-down that grows with the
// length of a drag shows as figures that grow along the table.
//
// Usage: bench_long_drag [MOTIONS...]     (default 10000 100000 1000000)
// Each script is written to a temporary file, played with the offscreen platform, and timed
// from start to exit, the canvas written included; the time of a drag without motions (start-up, press, release) is taken
// off before dividing by the motions. The peak resident size is the child's own, from wait4.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Run {
    long motions = 0;
    double seconds = 0;
    long peakKiB = 0;
};

// A press, `motions` moves and a release, sweeping the canvas row by row, back and forth, at
// whole and half-pixel positions, so that every stroke step softens pixels of the canvas.
std::string writeScript(long motions)
{
    char path[] = "/tmp/lumbrisca-long-drag-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        std::perror("bench_long_drag: mkstemp");
        std::exit(1);
    }
    close(fd);
    std::ofstream out(path);
    constexpr long Span = 400;  // canvas columns 20..420
    out << "down 1 20 40\n";
    for (long i = 0; i < motions; ++i) {
        const long step = i % (2 * Span);
        const long column = step < Span ? step : 2 * Span - step;
        const long row = (i / Span) % 240;
        out << "move 1 " << 20 + column << (i % 2 ? ".5" : "") << ' ' << 40 + row << '\n';
    }
    out << "up 1 20 40\n";
    if (!out) {
        std::fprintf(stderr, "bench_long_drag: cannot write %s\n", path);
        std::exit(1);
    }
    return path;
}

Run play(long motions)
{
    const std::string script = writeScript(motions);
    // The replayer refuses a run that writes nothing; the canvas is the smallest output.
    const std::string canvas = script + ".png";
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(LUMBRISCA_REPLAY_EXECUTABLE, LUMBRISCA_REPLAY_EXECUTABLE, "--canvas",
              canvas.c_str(), script.c_str(), static_cast<char*>(nullptr));
        std::perror("bench_long_drag: cannot start " LUMBRISCA_REPLAY_EXECUTABLE);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        std::perror("bench_long_drag: fork or wait4");
        std::exit(1);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    unlink(script.c_str());
    unlink(canvas.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_long_drag: the replayer failed on %ld motions (status %d)\n",
                     motions, status);
        std::exit(1);
    }
    return {motions, took.count(), usage.ru_maxrss};  // ru_maxrss is in KiB on Linux
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<long> lengths;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const long n = std::strtol(argv[i], &end, 10);
        if (*end != '\0' || n < 1) {
            std::fprintf(stderr, "usage: %s [MOTIONS...]  (whole numbers, at least 1)\n", argv[0]);
            return 2;
        }
        lengths.push_back(n);
    }
    if (lengths.empty())
        lengths = {10000, 100000, 1000000};

    const Run empty = play(0);
    std::printf("no motions: %.3f s, peak RSS %.1f MiB\n", empty.seconds, empty.peakKiB / 1024.0);
    std::printf("%10s %10s %14s %14s\n", "motions", "seconds", "us per motion", "peak RSS MiB");
    std::vector<Run> runs;
    const auto perMotion = [&](const Run& r) {
        return (r.seconds - empty.seconds) / static_cast<double>(r.motions);
    };
    for (long n : lengths) {
        runs.push_back(play(n));
        const Run& r = runs.back();
        std::printf("%10ld %10.2f %14.2f %14.1f\n", r.motions, r.seconds, 1e6 * perMotion(r),
                    r.peakKiB / 1024.0);
        std::fflush(stdout);
    }
    const Run& first = runs.front();
    for (const Run& r : runs) {
        if (&r == &first)
            continue;
        std::printf("%ld against %ld motions: time per motion x%.2f, peak RSS x%.2f\n", r.motions,
                    first.motions, perMotion(r) / perMotion(first),
                    static_cast<double>(r.peakKiB) / static_cast<double>(first.peakKiB));
    }
    return 0;
}
