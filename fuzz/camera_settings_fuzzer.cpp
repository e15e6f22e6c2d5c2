// Fuzzes the readers of the camera's settings files: the input is written as
// "__system.cfg", "__time_ini.cfg" and "version.txt" in a scratch card folder (the
// readers take paths) and read back with the viewer model's readers. What a reader
// accepts must survive its writer: writing the record read and reading it again gives
// the same record, or the run stops as a fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/os/os_file.h"
#include "viewer/model/camera_settings.h"

namespace {

std::string g_scratch;

// The scratch card folder of this process (ending in '/'), removed when it exits.
const std::string& CardRoot() {
    if (g_scratch.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/camera_settings_fuzzer.XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        g_scratch = pattern + "/";
        std::atexit([] { std::filesystem::remove_all(g_scratch); });
    }
    return g_scratch;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = CardRoot();
    for (const char* name : {"__system.cfg", "__time_ini.cfg", "version.txt"})
        WriteFile(root + name, data, size);
    const std::u16string card = os::Utf8ToUtf16(root);
    const std::u16string copy_path = CardFilePath(card, u"copy.cfg");

    SystemCfg image;
    SystemCfg_SetDefaults(&image);
    if (!SdkFailed(SystemCfg_Read(CardFilePath(card, kSystemCfgFileName), &image))) {
        for (uint16_t s : image.sensitivity)
            if (s > 10)
                Fault("a sensitivity above 10 was read");
        const std::u16string car = SystemCfg_GetCarNumber(image);
        SystemCfg again;
        if (SdkFailed(SystemCfg_Write(copy_path, image)) || SdkFailed(SystemCfg_Read(copy_path, &again)))
            Fault("the system record read cannot be written and read again");
        uint8_t written[kSystemCfgSize], read_back[kSystemCfgSize];
        SystemCfg_Encode(image, written);
        SystemCfg_Encode(again, read_back);
        if (std::memcmp(written, read_back, kSystemCfgSize) != 0)
            Fault("the system record changed on its way through the file");
        SystemCfg_SetCarNumber(&again, car);
        if (again.car_number[kCarNumberMaxBytes] != 0)
            Fault("the car number fills its last byte");
    }

    RkSystemTime clock;
    if (!SdkFailed(TimeIniCfg_Read(CardFilePath(card, kTimeIniCfgFileName), &clock))) {
        RkSystemTime again;
        if (SdkFailed(TimeIniCfg_Write(copy_path, clock)) || SdkFailed(TimeIniCfg_Read(copy_path, &again)))
            Fault("the clock read cannot be written and read again");
        if (again.year != clock.year || again.month != clock.month || again.day != clock.day ||
            again.hour != clock.hour || again.minute != clock.minute || again.second != clock.second)
            Fault("the clock changed on its way through the file");
    }

    std::u16string version;
    if (!SdkFailed(ReadVersionTxt(card, &version)) && version.size() > kVersionTxtMaxBytes)
        Fault("the version text is longer than the bytes that count");
    return 0;
}
