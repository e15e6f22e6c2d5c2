/*
 * Runs the card scanner over a real folder tree and over an in-memory file system whose entries
 * can be hidden, system or impossible to open. A scan goes from the card root through the category
 * folders to the recordings below them, and each file it keeps enters the list of its kind and the
 * list of all, which the tests read back in order. Files opened one at a time go through the same
 * lists under looser name rules. The choice of a card root among several drives and the folder
 * listing of the POSIX file system are tested on their own.
 */
#include "viewer/model/card_scanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/os/os_file.h"
#include "tests/support/test_data.h"

namespace {

namespace fs = std::filesystem;

void MakeFile(const std::string& path, size_t size) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(size, 'r');
}

// Walks the list until GetListItem returns null past the end, so the names come in list order and
// Count is not involved.
std::vector<std::u16string> Names(const CRkRecordingLists& lists, int32_t kind) {
    std::vector<std::u16string> names;
    for (size_t i = 0; const BBOX_ITEM* item = lists.GetListItem(kind, i); i++)
        names.push_back(item->name);
    return names;
}

// A card folder tree with one file of every kind of case.
class CardScanTest : public ::testing::Test {
protected:
    // Ten of these entries are to be listed; each of the others breaks one rule of the scan. root_
    // ends in a slash because paths are appended to it directly.
    void SetUp() override {
        root_ = rrtest::TempDir() + "/";
        const std::string media = root_ + "INFINITE/100MEDIA/";
        MakeFile(media + "120304_123456_I.mp4", 2000);
        MakeFile(media + "120304_123457_I.mp4", 1024);  // too small
        // 1,025 bytes is the smallest size that is kept, and the upper-case extension is accepted
        // although a lower-case type letter is not.
        MakeFile(media + "120304_123458_I.MP4", 1025);
        MakeFile(media + "120304_123459_i.mp4", 2000);  // lower-case type letter
        MakeFile(media + "20120304_123456_I.mp4", 2000);  // 21 characters
        MakeFile(media + "20120304_123456_P0I.avi", 2000);
        MakeFile(media + "REC_2012_03_04_12_34_56_E.mp4", 2000);
        // Its name and size would pass, but recordings are taken only from folders below the
        // category folder.
        MakeFile(root_ + "INFINITE/120304_120000_I.mp4", 2000);  // directly in the category folder
        MakeFile(root_ + "INFINITE/.trash/120304_120001_I.mp4", 2000);
        fs::create_directories(media + "120304_120002_I.mp4");  // a folder with a recording's name
        // Opening a pipe for reading normally blocks until a writer comes, so a scan that simply
        // opened every matching name would hang here.
        mkfifo((media + "120304_120003_I.mp4").c_str(), 0600);
        // The target is never created, so the name shows up in the folder but there is no file
        // behind it to read.
        fs::create_symlink(media + "missing", media + "120304_120004_I.mp4");
        MakeFile(root_ + "INFINITE/101MEDIA/120304_123456_I.mp4", 3000);  // same name, second folder
        MakeFile(root_ + "EVENT/200MEDIA/REC_2012_03_04_12_34_56_E.mp4", 2000);
        MakeFile(root_ + "EVENT/200MEDIA/20120304_123456_P0E.mp4", 2000);
        MakeFile(root_ + "PARKING/p/120304_000001_P.avi", 2000);
        MakeFile(root_ + "MOTION/m/MOT_2012_03_04_12_34_56_X.mp4", 2000);
        MakeFile(root_ + "MANUAL/x/MAN_2012_03_04_12_34_56_X.mp4", 2000);
        MakeFile(root_ + "OTHER/x/120304_123456_E.mp4", 2000);  // not a category folder
    }

    std::u16string Root() const { return os::Utf8ToUtf16(root_); }

    std::string root_;
};

TEST_F(CardScanTest, ListsEveryRecordingUnderItsKindAndAll) {
    CRkRecordingLists lists;
    CRkCardScanner scanner(RkPosixFileSystem(), &lists);
    ASSERT_TRUE(IsCardRoot(RkPosixFileSystem(), Root()));
    scanner.ScanCard(Root());

    // The REC file is normal here despite its E, because it lies in INFINITE; the file of the same
    // name under EVENT is an event recording. For this form of name the folder decides.
    EXPECT_EQ(Names(lists, kRecordingNormal),
              (std::vector<std::u16string>{u"120304_123456_I.mp4", u"120304_123456_I.mp4", u"120304_123458_I.MP4",
                                           u"REC_2012_03_04_12_34_56_E.mp4"}));
    // The order goes by character code, so names that start with a digit come before MAN and REC.
    // The file from MANUAL counts as an event.
    EXPECT_EQ(Names(lists, kRecordingEvent),
              (std::vector<std::u16string>{u"20120304_123456_P0E.mp4", u"MAN_2012_03_04_12_34_56_X.mp4",
                                           u"REC_2012_03_04_12_34_56_E.mp4"}));
    // The P0I file lies in INFINITE and is still a parking recording, so here the name outweighs
    // the folder, while P0E under EVENT stays an event. The file from MOTION joins the parking
    // list too.
    EXPECT_EQ(Names(lists, kRecordingParking),
              (std::vector<std::u16string>{u"120304_000001_P.avi", u"20120304_123456_P0I.avi",
                                           u"MOT_2012_03_04_12_34_56_X.mp4"}));
    EXPECT_EQ(Names(lists, kRecordingAll),
              (std::vector<std::u16string>{u"120304_000001_P.avi", u"120304_123456_I.mp4", u"120304_123456_I.mp4",
                                           u"120304_123458_I.MP4", u"20120304_123456_P0E.mp4",
                                           u"20120304_123456_P0I.avi", u"MAN_2012_03_04_12_34_56_X.mp4",
                                           u"MOT_2012_03_04_12_34_56_X.mp4", u"REC_2012_03_04_12_34_56_E.mp4",
                                           u"REC_2012_03_04_12_34_56_E.mp4"}));
    // 4 normal, 3 event and 3 parking recordings make 10.
    EXPECT_EQ(lists.Count(kRecordingAll), 10);

    // Equal names keep the order in which they arrived: 100MEDIA before 101MEDIA,
    // INFINITE before EVENT.
    EXPECT_EQ(lists.GetListItem(kRecordingAll, 1)->path, Root() + u"INFINITE/100MEDIA/120304_123456_I.mp4");
    EXPECT_EQ(lists.GetListItem(kRecordingAll, 2)->path, Root() + u"INFINITE/101MEDIA/120304_123456_I.mp4");
    EXPECT_EQ(lists.GetListItem(kRecordingAll, 8)->path, Root() + u"INFINITE/100MEDIA/REC_2012_03_04_12_34_56_E.mp4");
    EXPECT_EQ(lists.GetListItem(kRecordingAll, 9)->path, Root() + u"EVENT/200MEDIA/REC_2012_03_04_12_34_56_E.mp4");

    // Each list's record carries that list's kind text and the file's time.
    EXPECT_EQ(lists.GetListItem(kRecordingAll, 0)->kind_text, u"ALL");
    EXPECT_EQ(lists.GetListItem(kRecordingParking, 0)->kind_text, u"PARKING");
    // The time is that of the file just written, not the 2012 in its name.
    EXPECT_GE(lists.GetListItem(kRecordingParking, 0)->creation_time.year, 2020);
    // One past the last item gives null, which is what ends the loop in Names.
    EXPECT_EQ(lists.GetListItem(kRecordingAll, 10), nullptr);

    // A second scan starts from empty lists.
    scanner.ScanCard(Root());
    EXPECT_EQ(lists.Count(kRecordingAll), 10);
    EXPECT_EQ(lists.Count(kRecordingNormal), 4);
}

TEST_F(CardScanTest, OpenedFilesJoinTheLists) {
    CRkRecordingLists lists;
    CRkCardScanner scanner(RkPosixFileSystem(), &lists);
    const std::string other = rrtest::TempDir() + "/";
    MakeFile(other + "holiday.mp4", 5000);
    MakeFile(other + "120304_123456_E.mp4", 5000);
    MakeFile(other + "120304_123456_X.mp4", 5000);
    MakeFile(other + "20120304_123456_I.mp4", 5000);
    MakeFile(other + "120304_000000_I.mp4", 100);
    // The last two must not be listed: one holds only 100 bytes and the other is never created.
    for (const char* name : {"holiday.mp4", "120304_123456_E.mp4", "120304_123456_X.mp4", "20120304_123456_I.mp4",
                             "120304_000000_I.mp4", "gone.mp4"}) {
        scanner.ClassifyOpenedFile(os::Utf8ToUtf16(other + name), os::Utf8ToUtf16(name));
    }
    // A name that fits no recording pattern still joins the list of all, as holiday.mp4 and the
    // 21-character name do. The X file has the pattern of a recording but an unknown type letter,
    // and is left out altogether.
    EXPECT_EQ(Names(lists, kRecordingAll),
              (std::vector<std::u16string>{u"120304_123456_E.mp4", u"20120304_123456_I.mp4", u"holiday.mp4"}));
    EXPECT_EQ(Names(lists, kRecordingEvent), std::vector<std::u16string>{u"120304_123456_E.mp4"});
    EXPECT_EQ(lists.Count(kRecordingNormal), 0);
    EXPECT_EQ(lists.Count(kRecordingParking), 0);
}

TEST_F(CardScanTest, ChoosesTheFirstCardAmongTheDrives) {
    // Each TempDir call has to give a folder of its own. If these were the fixture's folder, the
    // case without a card below would find its card.
    const std::u16string plain = os::Utf8ToUtf16(rrtest::TempDir() + "/");
    const std::u16string half = os::Utf8ToUtf16(rrtest::TempDir() + "/");
    fs::create_directories(os::Utf16ToUtf8(half) + "INFINITE");  // EVENT missing
    const std::u16string gone = u"/nonexistent-card-root/";
    std::u16string root;
    bool is_card = false;

    // The missing drive and the one without a card are passed over although they come first, and
    // the half card behind the real one plays no part.
    ASSERT_TRUE(ChooseCardRoot(RkPosixFileSystem(), {gone, plain, Root(), half}, &root, &is_card));
    EXPECT_EQ(root, Root());
    EXPECT_TRUE(is_card);

    // No card: the last drive that exists is taken, without a scan.
    ASSERT_TRUE(ChooseCardRoot(RkPosixFileSystem(), {plain, half, gone}, &root, &is_card));
    // half is taken because it is the later of the two existing drives; gone is last in the list
    // but does not exist.
    EXPECT_EQ(root, half);
    EXPECT_FALSE(is_card);
    EXPECT_FALSE(IsCardRoot(RkPosixFileSystem(), half));

    // The marker text shows that a failed choice leaves the caller's root as it was.
    root = u"unchanged";
    EXPECT_FALSE(ChooseCardRoot(RkPosixFileSystem(), {gone}, &root, &is_card));
    EXPECT_FALSE(ChooseCardRoot(RkPosixFileSystem(), {}, &root, &is_card));
    EXPECT_EQ(root, u"unchanged");
    EXPECT_FALSE(IsCardRoot(RkPosixFileSystem(), u""));
}

// A file system whose entries carry attributes that a test folder cannot have.
class FakeFileSystem : public IRkFileSystem {
public:
    // Keys are whole paths ending in a slash and are matched exactly, so a folder asked for
    // without its slash does not exist here.
    std::map<std::u16string, std::vector<RkDirEntry>> folders;
    // A file that is listed in its folder but has no entry here cannot be opened, which is how the
    // test stages that failure.
    std::map<std::u16string, RkFileInfo> files;  // files that open

    // On failure the caller's entries are left alone, whereas the POSIX file system empties them.
    bool ListFolder(const std::u16string& folder, std::vector<RkDirEntry>* entries) override {
        const auto it = folders.find(folder);
        if (it == folders.end())
            return false;
        *entries = it->second;
        return true;
    }
    bool Exists(const std::u16string& path) override { return folders.count(path) || files.count(path); }
    bool IsFolder(const std::u16string& path) override { return folders.count(path) != 0; }
    bool ReadFileInfo(const std::u16string& path, RkFileInfo* info) override {
        const auto it = files.find(path);
        if (it == files.end())
            return false;
        *info = it->second;
        return true;
    }
};

TEST(CardScanAttributes, HiddenSystemAndUnopenableEntriesAreLeftOut) {
    FakeFileSystem fake;
    auto entry = [](const char16_t* name, bool folder, bool hidden, bool system) {
        RkDirEntry e;
        e.name = name;
        e.is_folder = folder;
        e.hidden = hidden;
        e.system = system;
        return e;
    };
    fake.folders[u"/card/"] = {entry(u"INFINITE", true, false, false), entry(u"EVENT", true, false, false)};
    // The folder is empty but needs its key: without it EVENT would not exist, and a card root
    // needs both EVENT and INFINITE.
    fake.folders[u"/card/EVENT/"] = {};
    fake.folders[u"/card/INFINITE/"] = {entry(u"A", true, false, false), entry(u"H", true, true, false),
                                        entry(u"S", true, false, true)};
    // The files in H and S are faultless themselves, so only the flag on their folder can keep
    // them out.
    fake.folders[u"/card/INFINITE/H/"] = {entry(u"120304_000000_I.mp4", false, false, false)};
    fake.folders[u"/card/INFINITE/S/"] = {entry(u"120304_000001_I.mp4", false, false, false)};
    fake.folders[u"/card/INFINITE/A/"] = {
        entry(u"120304_000002_I.mp4", false, false, false),  // listed
        entry(u"120304_000003_I.mp4", false, true, false),   // hidden
        entry(u"120304_000004_I.mp4", false, false, true),   // system
        entry(u"120304_000005_I.mp4", false, false, false),  // cannot be opened
        entry(u"120304_000006_I.mp4", false, false, false),  // 1,024 bytes
        entry(u"120304_000007_I.mp4", false, false, false),  // over 4 GiB
    };
    RkFileInfo info;
    info.size = 1025;
    info.creation_time.year = 2012;
    // Every name here can be opened in every folder, so the hidden and system files are left out
    // for their flags and not for a failed read. The name ending in 000005 is absent on purpose
    // and gets no entry.
    for (const char16_t* name : {u"120304_000000_I.mp4", u"120304_000001_I.mp4", u"120304_000002_I.mp4",
                                 u"120304_000003_I.mp4", u"120304_000004_I.mp4"}) {
        for (const char16_t* folder : {u"/card/INFINITE/A/", u"/card/INFINITE/H/", u"/card/INFINITE/S/"})
            fake.files[std::u16string(folder) + name] = info;
    }
    // Exactly 1,024 bytes is still too small; the limit itself is not kept.
    info.size = 1024;
    fake.files[u"/card/INFINITE/A/120304_000006_I.mp4"] = info;
    // The full 64-bit size counts: this file's low 32 bits alone would be 100 bytes.
    info.size = (uint64_t(1) << 32) + 100;
    // The size is 4,294,967,396 bytes. Cut to 32 bits it would be 100, and the file would be
    // dropped as too small.
    fake.files[u"/card/INFINITE/A/120304_000007_I.mp4"] = info;

    CRkRecordingLists lists;
    CRkCardScanner scanner(&fake, &lists);
    ASSERT_TRUE(IsCardRoot(&fake, u"/card/"));
    scanner.ScanCard(u"/card/");
    EXPECT_EQ(Names(lists, kRecordingNormal),
              (std::vector<std::u16string>{u"120304_000002_I.mp4", u"120304_000007_I.mp4"}));
    EXPECT_EQ(lists.Count(kRecordingAll), 2);
    // The year comes from the file information set above, handed through the scan unchanged.
    EXPECT_EQ(lists.GetListItem(kRecordingAll, 0)->creation_time.year, 2012);
}

TEST(PosixFileSystem, ListsSortedEntriesWithDottedNamesHidden) {
    const std::string folder = rrtest::TempDir() + "/";
    MakeFile(folder + "b.mp4", 1);
    MakeFile(folder + "a.mp4", 1);
    MakeFile(folder + ".hidden", 1);
    fs::create_directories(folder + "C");
    std::vector<RkDirEntry> entries;
    ASSERT_TRUE(RkPosixFileSystem()->ListFolder(os::Utf8ToUtf16(folder), &entries));
    ASSERT_EQ(entries.size(), 4u);
    // The order goes by character code: the dot (2E) comes before C (43), and C before a (61).
    // Folders are not grouped apart, and capitals do not sort among the small letters.
    EXPECT_EQ(entries[0].name, u".hidden");
    EXPECT_TRUE(entries[0].hidden);
    EXPECT_EQ(entries[1].name, u"C");
    EXPECT_TRUE(entries[1].is_folder);
    EXPECT_EQ(entries[2].name, u"a.mp4");
    EXPECT_FALSE(entries[2].hidden);
    EXPECT_FALSE(entries[2].system);
    EXPECT_EQ(entries[3].name, u"b.mp4");
    // entries still holds the four from the call above, so the failed call has to empty it for the
    // next check to pass.
    EXPECT_FALSE(RkPosixFileSystem()->ListFolder(u"/nonexistent-folder/", &entries));
    EXPECT_TRUE(entries.empty());

    RkFileInfo info;
    ASSERT_TRUE(RkPosixFileSystem()->ReadFileInfo(os::Utf8ToUtf16(folder + "a.mp4"), &info));
    EXPECT_EQ(info.size, 1u);
    EXPECT_TRUE(info.has_creation_time);
    // A folder has no file information even though it exists, and gives the same answer as a
    // missing file.
    EXPECT_FALSE(RkPosixFileSystem()->ReadFileInfo(os::Utf8ToUtf16(folder + "C"), &info));
    EXPECT_FALSE(RkPosixFileSystem()->ReadFileInfo(os::Utf8ToUtf16(folder + "none"), &info));
}

}  // namespace
