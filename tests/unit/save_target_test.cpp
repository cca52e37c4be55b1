// Where a save writes: the temporary file's name and its length limit, the
// file behind a link, and a save that finds the first names taken.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/map_file.h"
#include "document/temp_path.h"
#include "support/host_recorder.h"
#include "support/temp_folder.h"

namespace {

// Checks temporary names as plain strings first, then whole saves on real files in a test folder.
// The TempPath tests call tempPathFor and shortTempPathFor directly; the SaveTargetTest tests save
// one cell through MapFile and compare the file's bytes, the warnings and the folder listings. A
// target that exists beforehand holds kOld, so its bytes tell whether the save took effect.
// Failures are staged through hostFaults(), and shownWarnings() and triedTempNames() report what a
// save did. These three outlive a single call, so they have to be reset before a result is read
// from them.
const char kSaveMessage[] = "Could`t save file.";
const std::string kOld = "ROWS 1\r\n\r\n9 9\r\n";
// The exact bytes a save of saveTo's single cell {5, 6} must produce. Changing that cell means
// changing this text, and it must stay different from kOld.
const std::string kNew = "ROWS 1\r\n\r\n5 6\r\n";

TEST(TempPath, IsTheTargetsNameWithANumberBesideIt) {
    struct Case {
        const char* target;
        uint32_t number;
        const char* expected;
    };
    // The suffix goes after the whole name, extension included, and the number is four lower-case
    // hex digits padded with zeros: 16 gives 0010. Since kTempNames - 1 gives ffff, kTempNames + 7
    // comes round to 0007.
    const Case cases[] = {
        {"C:\\maps\\a.smp", 0, "C:\\maps\\a.smp~0000.tmp"},
        {"C:\\maps\\a.smp", 0x1a2b, "C:\\maps\\a.smp~1a2b.tmp"},
        {"C:\\maps\\a.smp", kTempNames - 1, "C:\\maps\\a.smp~ffff.tmp"},
        // The number counts round: no fifth digit ever lengthens the name.
        {"C:\\maps\\a.smp", kTempNames + 7, "C:\\maps\\a.smp~0007.tmp"},
        {"/tmp/m/a", 3, "/tmp/m/a~0003.tmp"},
        {"a.smp", 16, "a.smp~0010.tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        char tempPath[kPathSize];
        ASSERT_TRUE(tempPathFor(c.target, c.number, tempPath));
        EXPECT_STREQ(tempPath, c.expected);
    }
}

// `length` characters: "C:\\" and then `fill` up to a backslash at the end.
std::string folderOfLength(size_t length, char fill = 'f') {
    // The drive takes three characters and the closing backslash one, so `length` must be at least
    // 4; below that the unsigned subtraction wraps round.
    return "C:\\" + std::string(length - 4, fill) + "\\";
}

// In code page 932 "\x95\x5c" is one character whose second byte is the
// backslash: it ends no folder. Byte by byte, it would (the name "" fails).
TEST(TempPath, ABackslashInsideADoubleByteCharacterEndsNoFolder) {
    struct Case {
        const char* target;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\m\\a.\x95\x5c", "C:\\m\\a.\x95\x5c~0000.tmp"},
        {"C:\\m\\\x95\x5c\x95\x5c", "C:\\m\\\x95\x5c\x95\x5c~0000.tmp"},
        {"C:\\\x95\x5c\\a.smp", "C:\\\x95\x5c\\a.smp~0000.tmp"},
    };
    // Has to be on before the first call, and no fixture turns it off again. The checks in the
    // loop are EXPECTs for that reason: an ASSERT would leave the test before the reset below and
    // pass the setting on to the next TempPath test.
    hostFaults().doubleByteCodePage = true;
    for (const Case& c : cases) {
        char tempPath[kPathSize];
        EXPECT_TRUE(tempPathFor(c.target, 0, tempPath)) << c.target;
        EXPECT_STREQ(tempPath, c.expected);
    }
    hostFaults() = HostFaults{};
}

TEST(TempPath, FitsThePathLimitOrIsRefused) {
    // kPathSize holds 259 characters and the NUL; the suffix is 9 of them.
    const std::string dbcs = "\x82\xa0";  // one double-byte character
    struct Case {
        const char* name;
        std::string target;
        std::string expected;  // empty: refused
    };
    // A folder of 246 characters leaves 259 - 9 - 246 = 4 for the name, so "a.smp" becomes "a.sm".
    // After a cut, double-byte characters at the end are dropped even where one would fit whole:
    // with the same folder, "a" and two such characters keep only "a", and two of them after 248
    // characters keep nothing, which is a refusal.
    const Case cases[] = {
        {"whole name, just fits", folderOfLength(245) + "a.smp",
         folderOfLength(245) + "a.smp~0001.tmp"},
        {"name cut to make room", folderOfLength(246) + "a.smp",
         folderOfLength(246) + "a.sm~0001.tmp"},
        {"one character left", folderOfLength(249) + "a.smp", folderOfLength(249) + "a~0001.tmp"},
        {"no room beside the folder", folderOfLength(250) + "a.smp", ""},
        {"longest name in a short folder", "C:\\m\\" + std::string(254, 'n'),
         "C:\\m\\" + std::string(245, 'n') + "~0001.tmp"},
        {"cut never splits a character", folderOfLength(247) + "ab" + dbcs + dbcs,
         folderOfLength(247) + "ab~0001.tmp"},
        {"cut backs off a character's lead byte", folderOfLength(246) + "a" + dbcs + dbcs,
         folderOfLength(246) + "a~0001.tmp"},
        {"nothing but double-byte characters past the cut", folderOfLength(248) + dbcs + dbcs, ""},
        {"target over the limit", folderOfLength(200) + std::string(60, 'n'), ""},
        {"no file name", folderOfLength(20), ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char tempPath[kPathSize];
        // Filled with no NUL anywhere, so the empty string expected of a refusal must have been
        // written by tempPathFor itself.
        std::memset(tempPath, 'x', sizeof tempPath);
        EXPECT_EQ(tempPathFor(c.target.c_str(), 1, tempPath), !c.expected.empty());
        EXPECT_EQ(std::string(tempPath), c.expected);
        EXPECT_LT(std::strlen(tempPath), static_cast<size_t>(kPathSize));
    }
}

class SaveTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        shownWarnings().clear();
        hostFaults() = HostFaults{};
    }

    // rmdir takes only an empty folder, so the files go first. Folders go in the reverse of the
    // order they were made, because unlink does not remove a folder and an inner one must be gone
    // before its parent's turn.
    void TearDown() override {
        hostFaults() = HostFaults{};
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            for (const std::string& name : TempFolder::entriesOf(*it))
                unlink((*it + "/" + name).c_str());
            rmdir(it->c_str());
        }
    }

    // A folder under the test's folder, removed with what it holds at the end.
    std::string subfolder(const std::string& name) {
        const std::string path = folder.file(name);
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns a string.
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        made.push_back(path);
        return path;
    }

    // False also when setPath refuses the path, and then save is never called. A false alone
    // therefore does not show that the save itself failed.
    bool saveTo(const std::string& path) {
        if (!setPath(file.path, path)) return false;
        const Cell cells[] = {{5, 6}};
        return file.save(cells, 1);
    }

    TempFolder folder;
    MapFile file;
    std::vector<std::string> made;
};

// A rename onto the link's own path would replace the link with a plain file, so the save has to
// work on the path behind it. The relative case also needs its text resolved from the link's
// folder, not from the working directory.
TEST_F(SaveTargetTest, ALinkIsSavedThroughAndStaysALink) {
    const std::string real = subfolder("real") + "/real.smp";
    struct Case {
        const char* name;
        std::string linkTo;
    };
    const Case cases[] = {
        {"relative link", "real/real.smp"},
        {"absolute link", real},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shownWarnings().clear();
        ASSERT_TRUE(writeBytes(real, kOld));
        const std::string link = folder.file("a.smp");
        // Fails harmlessly in the first round; in the second it clears the old link, without which
        // symlink would fail because the name exists.
        unlink(link.c_str());
        ASSERT_EQ(symlink(c.linkTo.c_str(), link.c_str()), 0);

        EXPECT_TRUE(saveTo(link));
        EXPECT_TRUE(shownWarnings().empty());
        EXPECT_EQ(readBytes(real), kNew);
        // readlink adds no NUL, so the zeroed buffer and the size less one supply it. It returns
        // -1 for anything but a link, which makes a positive length the proof that the link
        // survived.
        char named[PATH_MAX] = "";
        ASSERT_GT(readlink(link.c_str(), named, sizeof named - 1), 0)
            << "the link is no longer a link";
        EXPECT_EQ(std::string(named), c.linkTo);
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.smp", "real"}));
        EXPECT_EQ(TempFolder::entriesOf(folder.file("real")), std::vector<std::string>{"real.smp"});
    }
}

TEST_F(SaveTargetTest, ALinkThatCannotBeFollowedFailsAndDeletesNothing) {
    const std::string real = folder.file("real.smp");
    ASSERT_TRUE(writeBytes(real, kOld));
    const std::string link = folder.file("a.smp");
    ASSERT_EQ(symlink("real.smp", link.c_str()), 0);
    // The link itself is sound and its file exists; only the resolving step is made to fail. The
    // save must then give up instead of writing to the link's own name.
    hostFaults().failResolve = true;
    EXPECT_FALSE(saveTo(link));
    EXPECT_EQ(shownWarnings(), std::vector<std::string>{kSaveMessage});
    EXPECT_EQ(readBytes(real), kOld);
    char named[PATH_MAX] = "";
    EXPECT_GT(readlink(link.c_str(), named, sizeof named - 1), 0);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.smp", "real.smp"}));
}

// A path of exactly `length` characters to "a.smp" in a folder under
// `folder`, whose name goes to `subfolderName`; empty if none can be that short.
std::string pathOfLength(const TempFolder& folder, size_t length, std::string& subfolderName) {
    const size_t base = folder.dir().size() + 1;
    const size_t name = std::string("/a.smp").size();
    // At least one 'f' is needed for the folder's name. With a test folder of 20 characters, base
    // is 21 and a length of 250 gives 250 - 21 - 6 = 223 of them. The empty result leaves
    // subfolderName alone, and the caller's size check stops the test there.
    if (length < base + name + 1) return "";
    subfolderName = std::string(length - base - name, 'f');
    return folder.file(subfolderName) + "/a.smp";
}

TEST_F(SaveTargetTest, ATargetWhoseTempNameWouldNotFitFailsAndLeavesNothing) {
    // "a.smp" in a folder of 248 characters leaves room for "a~XXXX.tmp"
    // (259 in all); in one of 249, not even for that.
    struct Case {
        size_t length;
        bool saves;
    };
    // 250 is the longest target whose name stays whole: 250 + 9 = 259. At 254 the folder with its
    // slash takes 249, leaving one character of the name. At 255 it takes 250, where the short
    // name cannot help either: 250 + 16 = 266.
    const Case cases[] = {{250, true}, {254, true}, {255, false}, {kPathSize - 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        shownWarnings().clear();
        std::string sub;
        const std::string target = pathOfLength(folder, c.length, sub);
        ASSERT_EQ(target.size(), c.length) << "the test folder's path is too long for this case";
        const std::string made = subfolder(sub);
        ASSERT_TRUE(writeBytes(target, kOld));

        EXPECT_EQ(saveTo(target), c.saves);
        EXPECT_EQ(readBytes(target), c.saves ? kNew : kOld);
        EXPECT_EQ(shownWarnings(),
                  c.saves ? std::vector<std::string>{} : std::vector<std::string>{kSaveMessage});
        EXPECT_EQ(TempFolder::entriesOf(made), std::vector<std::string>{"a.smp"});
    }
}

TEST_F(SaveTargetTest, NamesTakenByOtherFilesAreSkipped) {
    const std::string target = folder.file("a.smp");
    ASSERT_TRUE(writeBytes(target, kOld));
    hostFaults().takenNames = 5;
    EXPECT_TRUE(saveTo(target));
    // The count falls by one for each name reported as taken, so zero shows that the save met all
    // five before it succeeded.
    EXPECT_EQ(hostFaults().takenNames, 0);
    EXPECT_TRUE(shownWarnings().empty());
    EXPECT_EQ(readBytes(target), kNew);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.smp"});
}

TEST_F(SaveTargetTest, ALeftoverTempFileIsNeitherReusedNorTouched) {
    // What a killed save leaves: the next save makes a file of its own.
    const std::string target = folder.file("a.smp");
    ASSERT_TRUE(writeBytes(target, kOld));
    std::vector<std::string> leftovers;
    for (uint32_t n = 0; n < 4; ++n) {
        char tempPath[kPathSize];
        ASSERT_TRUE(tempPathFor(target.c_str(), n, tempPath));
        ASSERT_TRUE(writeBytes(tempPath, "left over"));
        leftovers.push_back(tempPath);
    }
    // Each save has to pass the four leftovers, 0000 to 0003, and clear away its own file, or the
    // listing below would hold more than those four and the target.
    for (int save = 0; save < 6; ++save) EXPECT_TRUE(saveTo(target));
    EXPECT_EQ(readBytes(target), kNew);
    for (const std::string& leftover : leftovers) EXPECT_EQ(readBytes(leftover), "left over");
    EXPECT_EQ(folder.entries().size(), 5u);
}

TEST_F(SaveTargetTest, EveryNameTakenFailsTheSave) {
    const std::string target = folder.file("a.smp");
    ASSERT_TRUE(writeBytes(target, kOld));
    // A negative count never runs out, so the search for a free name has to end by itself.
    hostFaults().takenNames = -1;
    EXPECT_FALSE(saveTo(target));
    EXPECT_EQ(shownWarnings(), std::vector<std::string>{kSaveMessage});
    EXPECT_EQ(readBytes(target), kOld);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.smp"});
}

TEST_F(SaveTargetTest, EverySaveTriesTheFirstTemporaryNameFirst) {
    const std::string target = folder.file("a.smp");
    const std::string first = target + "~0000.tmp";
    // The order matters: a number carried over from the first save, which tries 0000 to 0002,
    // would start the second at 0003.
    for (int taken : {2, 0, 1}) {
        SCOPED_TRACE(taken);
        triedTempNames().clear();
        hostFaults().takenNames = taken;
        EXPECT_TRUE(saveTo(target));
        // Taken names are recorded along with the one that works, hence the extra one. The ASSERT
        // also keeps front() off an empty list.
        ASSERT_EQ(triedTempNames().size(), static_cast<size_t>(taken + 1));
        EXPECT_EQ(triedTempNames().front(), first);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.smp"});
    }
}

TEST_F(SaveTargetTest, ALinkToAMissingFileThatNoCallShowsIsSavedThroughTheLink) {
    // The name will not take the map (a link holds it), so the map goes to
    // the file the link names, in that file's folder.
    const std::string real = subfolder("real");
    const std::string link = folder.file("a.smp");
    // The folder exists but b.smp does not, so a call that follows the link reports a missing file
    // although the name a.smp is occupied.
    ASSERT_EQ(symlink("real/b.smp", link.c_str()), 0);
    EXPECT_TRUE(saveTo(link));
    EXPECT_TRUE(shownWarnings().empty());
    EXPECT_EQ(readBytes(real + "/b.smp"), kNew);
    char named[PATH_MAX] = "";
    ASSERT_GT(readlink(link.c_str(), named, sizeof named - 1), 0) << "the link is no longer a link";
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.smp", "real"}));
    EXPECT_EQ(TempFolder::entriesOf(real), std::vector<std::string>{"b.smp"});
}

TEST_F(SaveTargetTest, ANameWithNoRoomForTheSuffixSavesThroughTheShortName) {
    // 250 bytes: "~0000.tmp" beside it passes Linux's 255 for one name, so
    // the short name in the same folder is used, and the save says nothing.
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    // The bare name is needed here: 250 + 9 = 259 just passes the path limit, so the name is not
    // cut and the system gets to refuse it. With the folder in front, tempPathFor would shorten it
    // first.
    ASSERT_EQ(chdir(folder.dir().c_str()), 0);
    const std::string name = std::string(246, 'n') + ".smp";
    triedTempNames().clear();
    const bool saved = saveTo(name);
    const std::vector<std::string> tried = triedTempNames();
    // The working directory belongs to the whole process, so it is put back before any check of
    // the result can end the test.
    ASSERT_EQ(chdir(before), 0);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(shownWarnings().empty());
    EXPECT_EQ(readBytes(folder.file(name)), kNew);
    // Just one long name is tried: a name the system finds too long is not treated as taken, so
    // the other numbers are skipped.
    EXPECT_EQ(tried, (std::vector<std::string>{name + "~0000.tmp", "~tilvane0000.tmp"}));
    EXPECT_EQ(folder.entries(), std::vector<std::string>{name});
}

TEST(TempPath, TheShortNameIsInTheTargetsFolder) {
    struct Case {
        const char* target;
        uint32_t number;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\maps\\a.smp", 0, "C:\\maps\\~tilvane0000.tmp"},
        {"C:\\maps\\a.smp", kTempNames + 0x1f, "C:\\maps\\~tilvane001f.tmp"},
        {"a.smp", 2, "~tilvane0002.tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        char tempPath[kPathSize];
        ASSERT_TRUE(shortTempPathFor(c.target, c.number, tempPath));
        EXPECT_STREQ(tempPath, c.expected);
    }
    char tempPath[kPathSize];
    // The folder has 244 characters and "~tilvane0000.tmp" has 16, which makes 260, one more than
    // fits. As with tempPathFor, a refusal must leave an empty string.
    EXPECT_FALSE(shortTempPathFor(folderOfLength(kPathSize - 16).c_str(), 0, tempPath));
    EXPECT_STREQ(tempPath, "");
}

}  // namespace
