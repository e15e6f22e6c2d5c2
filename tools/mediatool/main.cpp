#include <cstdio>
#include <cstring>

#include "tools/mediatool/mediatool.h"

namespace {

void Usage(std::FILE* to) {
    std::fputs(
        "usage: mediatool play FILE [--start MS] [--seek MS@AT_MS]... [--speed PCT]\n"
        "                 [--pause-at-end | --rewind-at-end] [--timeout S]\n"
        "                 [--y4m OUT.y4m] [--snapshot AT_MS:OUT.jpg]... [--wav OUT.wav]\n"
        "                 [--video-port oem|ddraw|gdi]\n"
        "       mediatool info FILE\n"
        "       mediatool samples FILE --kind audio|video|text [--track N]\n"
        "       mediatool text FILE\n"
        "       mediatool decode-video FILE OUT.yuv [--frames N]\n"
        "       mediatool decode-audio FILE OUT.pcm\n",
        to);
}

bool AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
            return true;
    }
    return argc == 2 && !std::strcmp(argv[1], "help");
}

}  // namespace

// --help (anywhere) prints the usage to stdout and exits 0; a wrong command or argument
// prints it to stderr and exits 2.
int main(int argc, char** argv) {
    if (AsksForHelp(argc, argv)) {
        Usage(stdout);
        return 0;
    }
    if (argc < 2) {
        std::fputs("mediatool: no command given\n", stderr);
        Usage(stderr);
        return 2;
    }
    mediatool::Args args(argv + 2, argv + argc);
    if (!std::strcmp(argv[1], "play"))
        return mediatool::RunPlay(args);
    if (!std::strcmp(argv[1], "decode-audio"))
        return mediatool::RunDecodeAudio(args);
    if (!std::strcmp(argv[1], "decode-video"))
        return mediatool::RunDecodeVideo(args);
    if (!std::strcmp(argv[1], "info"))
        return mediatool::RunInfo(args);
    if (!std::strcmp(argv[1], "samples"))
        return mediatool::RunSamples(args);
    if (!std::strcmp(argv[1], "text"))
        return mediatool::RunText(args);
    std::fprintf(stderr, "mediatool: unknown command '%s'\n", argv[1]);
    Usage(stderr);
    return 2;
}
