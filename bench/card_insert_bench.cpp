// What a card put in costs the main window: how long after the card appears its list
// comes, how many times the card is read, and the window's longest hold (the longest
// stretch in which it handled no message) from the card's arrival until 5 s after its
// list came.
//
//   card_insert_bench [--files N] [--dir DIR]
//
// It lays out a card of N recordings (default 20,000; sparse files of 1,025 bytes, the
// smallest that is listed, in folders of 500) under DIR (default: a folder in the
// temporary folder; give a mounted exFAT or FAT image to measure one), opens the main
// window on Qt's offscreen platform with RR_CARD_ROOTS naming DIR/card while nothing is
// there, then renames the card into place, as a card mounted at a fixed mount point
// appears. The window is pumped in 5 ms slices; a slice that returns late was held by a
// handler for the difference.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/os/os_time.h"
#include "platform/ui/ui_app.h"
#include "platform/ui/ui_message.h"
#include "viewer/main_frame.h"
#include "viewer/viewer_messages.h"

namespace fs = std::filesystem;

namespace {

class CountingFrame : public CRkFrame {
public:
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        if (msg == WM_FIND_CARD)
            ++reads;
        return CRkFrame::WindowProc(msg, wp, lp);
    }
    int reads = 0;
};

bool MakeCard(const std::string& root, int files) {
    for (int i = 0; i < files; i++) {
        const std::string folder = root + "/INFINITE/F" + std::to_string(i / 500);
        if (i % 500 == 0)
            fs::create_directories(folder);
        // YYMMDD_HHMMSS_I.mp4 with a distinct time per file.
        char name[32];
        std::snprintf(name, sizeof name, "24%02d%02d_%02d%02d%02d_I.mp4", 1 + i / 86400 % 12, 1 + i / 3600 / 24 % 28,
                      i / 3600 % 24, i / 60 % 60, i % 60);
        const int fd = open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ftruncate(fd, 1025) != 0) {
            std::fprintf(stderr, "cannot make %s/%s\n", folder.c_str(), name);
            return false;
        }
        close(fd);
    }
    fs::create_directories(root + "/EVENT");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int files = 20000;
    std::string dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0)
            files = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--dir") == 0)
            dir = argv[i + 1];
    }
    const bool own_dir = dir.empty();
    if (own_dir)
        dir = (fs::temp_directory_path() / ("card_insert_bench." + std::to_string(getpid()))).string();
    fs::create_directories(dir);
    const std::string card = dir + "/card";
    const std::string prepared = dir + "/prepared";
    fs::remove_all(card);
    fs::remove_all(prepared);
    if (!MakeCard(prepared, files))
        return 1;

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("RR_PROFILE_DIR", dir.c_str(), 1);
    setenv("RR_CARD_ROOTS", card.c_str(), 1);
    CRkMainFrame::SetFallbackCardRoot(u"");
    static char arg0[] = "card_insert_bench";
    static char* args[] = {arg0, nullptr};
    static int count = 1;
    ui::PlatformStart(&count, args);

    CountingFrame frame;
    if (!frame.LoadFrame(ui::WS_SYSMENU | ui::WS_MINIMIZEBOX))
        return 1;
    frame.ShowWindow(ui::SW_SHOW);
    ui::PumpMessagesFor(1500);
    frame.reads = 0;

    fs::rename(prepared, card);
    const uint32_t start = os::TickMs();
    uint32_t listed_at = 0;
    uint32_t longest = 0;
    for (;;) {
        const uint32_t before = os::TickMs();
        ui::PumpMessagesFor(5);
        const uint32_t took = os::TickMs() - before;
        longest = std::max(longest, took > 5 ? took - 5 : 0);
        if (listed_at == 0 && frame.RecordList()->GetItemCount() == files)
            listed_at = os::TickMs();
        if (listed_at != 0 && os::TickMs() - listed_at > 5000)
            break;
        if (os::TickMs() - start > 120000) {
            std::fprintf(stderr, "the card was not listed within 120 s\n");
            break;
        }
    }
    std::printf("%d recordings: listed %u ms after the card appeared, read %d time(s), longest hold %u ms\n", files,
                listed_at ? listed_at - start : 0, frame.reads, longest);
    frame.Destroy();
    ui::PumpPendingMessages();
    // The folder the bench made goes whole (the profile too); a given one keeps all but the card.
    fs::remove_all(own_dir ? dir : card);
    return listed_at != 0 ? 0 : 1;
}
