// The platform services the portable core asks for, with the Windows API.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "document/host.h"
#include "document/temp_path.h"
#include "shell/error_box.h"
#include "shell/exact_names.h"

bool isLeadByte(char c) { return IsDBCSLeadByte(static_cast<BYTE>(c)) != 0; }

void showFileWarning(const char* text) { showErrorBox(nullptr, text, MB_ICONWARNING); }

std::FILE* openForReading(const char* path) { return _fsopen(path, "rb", _SH_DENYWR); }

namespace {

using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
// SetFileInformationByHandle, whose class and record are named here since
// the headers show them only to programs that need Windows Vista.
using DispositionFunction = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
constexpr int kFileDispositionInfo = 4;
struct FileDisposition {
    BOOLEAN deleteFile;
};

template <typename Function>
Function moduleFunction(const char* module, const char* name) {
    HMODULE loaded = GetModuleHandleA(module);
    FARPROC found = loaded != nullptr ? GetProcAddress(loaded, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

template <typename Function>
Function kernelFunction(const char* name) {
    return moduleFunction<Function>("kernel32.dll", name);
}

// NOTE: GetFinalPathNameByHandleW came with Windows Vista, which also brought
// links to files; a system without it has no such link to follow.
FinalPathFunction finalPathFunction() {
    // SetFileInformationByHandle came with it: where one is, so is the other.
    return kernelFunction<DispositionFunction>("SetFileInformationByHandle") != nullptr
               ? kernelFunction<FinalPathFunction>("GetFinalPathNameByHandleW")
               : nullptr;
}

// NOTE: Wine makes a file's DACL from its Unix mode and back: every right to
// read carries FILE_EXECUTE, and a DACL set gives that right back as x bits.
// So under Wine a map's DACL is copied without it; on Windows as it is.
bool underWine() {
    static const bool wine = moduleFunction<void (*)()>("ntdll.dll", "wine_get_version") != nullptr;
    return wine;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Deletes the file `file` (opened with DELETE access) and closes it.
bool deleteByHandle(HANDLE file) {
    FileDisposition dispose{TRUE};
    const auto setInformation = kernelFunction<DispositionFunction>("SetFileInformationByHandle");
    const bool marked = setInformation != nullptr &&
                        setInformation(file, kFileDispositionInfo, &dispose, sizeof dispose) != 0;
    CloseHandle(file);
    return marked;
}

bool copyPath(const char* path, char* finalPath) {
    if (std::strlen(path) >= static_cast<std::size_t>(kPathSize)) return false;
    std::strcpy(finalPath, path);
    return true;
}

bool sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

// A DOS path as the program's ANSI calls take it: "\\?\C:\..." for a drive
// becomes "C:\...", "\\?\UNC\server\share\..." "\\server\share\...", each
// only if the code page holds it exactly.
bool ansiDosPath(const wchar_t* found, char* out) {
    wchar_t plain[kPathSize + 8];
    const wchar_t* rest = found;
    wchar_t* to = plain;
    if (std::wcsncmp(found, L"\\\\?\\UNC\\", 8) == 0) {
        rest = found + 8;
        *to++ = L'\\';
        *to++ = L'\\';
    } else if (std::wcsncmp(found, L"\\\\?\\", 4) == 0) {
        rest = found + 4;
    }
    const std::size_t restLength = std::wcslen(rest);
    if (static_cast<std::size_t>(to - plain) + restLength >= static_cast<std::size_t>(kPathSize))
        return false;
    std::memcpy(to, rest, (restLength + 1) * sizeof(wchar_t));
    return toAnsiExactly(plain, out) == AnsiName::exact;
}

// The DOS path of the file `file` is open on, through every link, into `out`
// (kPathSize bytes). From the wide call: the ANSI one maps a name the code
// page lacks to a near one (best fit), which may be another file's.
bool finalPathOf(HANDLE file, FinalPathFunction finalPath, char* out) {
    wchar_t found[kPathSize + 8];
    const DWORD length = finalPath(file, found, sizeof found / sizeof found[0],
                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return length != 0 && length < sizeof found / sizeof found[0] && ansiDosPath(found, out);
}

// Whether `finalPath` is the very entry of the file `file` is open on, not
// a link to it: the rename would replace a link and leave the file it names
// as it was.
bool isOwnEntry(HANDLE file, const char* finalPath) {
    HANDLE entry = CreateFileA(finalPath, 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (entry == INVALID_HANDLE_VALUE) return false;
    const bool same = sameFile(file, entry);
    CloseHandle(entry);
    return same;
}

// A read-only file or a folder is not ours to replace; telling so before
// the temporary file is made leaves nothing behind in a folder where files
// can be made but not removed (Linux's append-only attribute).
bool replaceable(DWORD attributes) {
    return attributes == INVALID_FILE_ATTRIBUTES ||
           !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
}

// Whether the user may write the map at `path`, asked by opening it for
// writing, which changes nothing: the rename needs only the folder, and
// would replace a map its owner shares with the user to read.
bool mayWrite(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// The reparse data of a symbolic link, as FSCTL_GET_REPARSE_POINT gives it
// (the driver kit's REPARSE_DATA_BUFFER, which the SDK headers lack).
struct SymbolicLinkData {
    DWORD tag;
    WORD dataLength;
    WORD reserved;
    WORD substituteOffset;
    WORD substituteLength;
    WORD printOffset;
    WORD printLength;
    ULONG flags;
    wchar_t names[1];
};
constexpr DWORD kGetReparsePoint = 0x000900A8;
constexpr DWORD kSymbolicLinkTag = 0xA000000C;
constexpr ULONG kRelativeLink = 1;

// Where the link at `path`, whose file is missing, leads, read from the
// link itself: true when `path` is such a link, with `finalPath` set, or
// with `finalPath` empty where the link names nothing this program can use.
bool readLink(const char* path, char* finalPath) {
    HANDLE link = CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (link == INVALID_HANDLE_VALUE) return false;
    alignas(8) static char data[16 * 1024];
    DWORD size = 0;
    const bool read =
        DeviceIoControl(link, kGetReparsePoint, nullptr, 0, data, sizeof data, &size, nullptr) != 0;
    CloseHandle(link);
    finalPath[0] = '\0';
    const auto* symbolic = reinterpret_cast<const SymbolicLinkData*>(data);
    if (!read || symbolic->tag != kSymbolicLinkTag) return true;
    wchar_t target[2 * kPathSize];
    const std::size_t length = symbolic->printLength / sizeof(wchar_t);
    std::size_t at = 0;
    if (symbolic->flags & kRelativeLink) {
        // Relative to the link's folder.
        const std::size_t folder = fileNameStart(path);
        at = static_cast<std::size_t>(
            MultiByteToWideChar(CP_ACP, 0, path, static_cast<int>(folder), target, kPathSize));
        if (at == 0 && folder != 0) return true;
    }
    if (at + length >= sizeof target / sizeof target[0]) return true;
    std::memcpy(target + at, symbolic->names + symbolic->printOffset / sizeof(wchar_t),
                length * sizeof(wchar_t));
    target[at + length] = L'\0';
    if (!ansiDosPath(target, finalPath)) finalPath[0] = '\0';
    return true;
}

}  // namespace

bool resolveSaveTarget(const char* path, char* finalPath) {
    const FinalPathFunction finalPathName = finalPathFunction();
    if (finalPathName == nullptr) {
        const DWORD attributes = GetFileAttributesA(path);
        return replaceable(attributes) && copyPath(path, finalPath) &&
               (attributes == INVALID_FILE_ATTRIBUTES || mayWrite(path));
    }
    HANDLE file =
        CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // One that cannot even be opened to look at it (a link in a loop,
        // say) is not saved over.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
        // Nothing opens there: the name is free, or it is a link whose file
        // is missing (yet, or any more). Nothing is made here: a free name
        // is its own target; a link Windows shows names its target itself.
        // NOTE: Wine shows such a link to no call (opening it as a reparse
        // point answers "file not found"); the save finds it when the name
        // will not take the finished map (followHiddenLink).
        if (readLink(path, finalPath)) return finalPath[0] != '\0';
        return copyPath(path, finalPath);
    }
    const bool known = finalPathOf(file, finalPathName, finalPath) && isOwnEntry(file, finalPath);
    CloseHandle(file);
    return known && replaceable(GetFileAttributesA(finalPath)) && mayWrite(finalPath);
}

bool followHiddenLink(const char* path, char* finalPath) {
    const FinalPathFunction finalPathName = finalPathFunction();
    if (finalPathName == nullptr) return false;
    // NOTE: under Wine the one way to learn where such a link leads is to
    // make its file and ask the file where it lies; it is made empty and
    // removed at once, so only a save killed in that instant leaves it.
    HANDLE file = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // NOTE: Wine answers ERROR_ALREADY_EXISTS also for the file it made
    // through such a link (its look-up finds the link's entry); an empty file
    // is then taken as made here, since nothing opened at the name a moment
    // ago. One that holds anything is another program's, and left alone.
    BY_HANDLE_FILE_INFORMATION information;
    if (GetLastError() == ERROR_ALREADY_EXISTS &&
        (!GetFileInformationByHandle(file, &information) || information.nFileSizeLow != 0 ||
         information.nFileSizeHigh != 0)) {
        CloseHandle(file);
        return false;
    }
    bool known = finalPathOf(file, finalPathName, finalPath) && isOwnEntry(file, finalPath);
    if (known) {
        // NOTE: Linux names files by their bytes, Windows and Wine without
        // regard to case: a link to "B.smp" beside a "b.smp" leads, for
        // Windows, to a file that exists, which the save must not replace
        // unasked. A pattern (the name's first character a "?") lists every
        // name Wine takes for this one.
        char pattern[kPathSize];
        std::strcpy(pattern, finalPath);
        const std::size_t name = fileNameStart(pattern);
        const std::size_t width = isLeadByte(pattern[name]) && pattern[name + 1] != '\0' ? 2 : 1;
        pattern[name] = '?';
        std::memmove(pattern + name + 1, pattern + name + width,
                     std::strlen(pattern + name + width) + 1);
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(pattern, &found);
        int alike = 0;
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (lstrcmpiA(found.cFileName, finalPath + name) == 0) ++alike;
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        known = alike == 1;
    }
    return deleteByHandle(file) && known;
}

namespace {

// The temporary file of the save in progress, held open until it is in place
// or removed, so that it is removed by its handle, never by a name that
// something else may hold by then.
HANDLE newFile = INVALID_HANDLE_VALUE;
// Its name, for a system that cannot delete a file by its handle.
char newFilePath[kPathSize];

void releaseNewFile() {
    if (newFile != INVALID_HANDLE_VALUE) CloseHandle(newFile);
    newFile = INVALID_HANDLE_VALUE;
}

// `dacl` without FILE_EXECUTE in any of its entries that allow access.
void dropExecute(PACL dacl) {
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE)
            allowed->Mask &= ~static_cast<DWORD>(FILE_EXECUTE | GENERIC_EXECUTE);
    }
}

bool sameDacl(PACL a, PACL b) {
    if (a == nullptr || b == nullptr) return a == b;
    return a->AclSize == b->AclSize && std::memcmp(a, b, a->AclSize) == 0;
}

// The security the new map is to have, in `wanted` (absolute, its DACL
// `wantedDacl`): the old map's DACL, read with its owner and group into
// `oldSecurity`; false where it cannot be read, and the file is then made
// for its user alone.
alignas(8) char oldSecurity[8192];
alignas(8) char madeSecurity[8192];
SECURITY_DESCRIPTOR wanted;
PACL wantedDacl;

bool readWantedSecurity(const char* like) {
    DWORD size = 0;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    wantedDacl = nullptr;
    if (!GetFileSecurityA(
            like,
            DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
            oldSecurity, sizeof oldSecurity, &size) ||
        !GetSecurityDescriptorDacl(oldSecurity, &present, &wantedDacl, &defaulted) || !present)
        return false;
    if (underWine()) dropExecute(wantedDacl);
    return InitializeSecurityDescriptor(&wanted, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&wanted, TRUE, wantedDacl, FALSE);
}

// A DACL that gives the user alone reading and writing.
alignas(8) char ownerOnlyDacl[256];
alignas(8) char tokenUser[256];

bool ownerOnlySecurity() {
    HANDLE token = nullptr;
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    const bool user = GetTokenInformation(token, TokenUser, tokenUser, sizeof tokenUser, &size);
    CloseHandle(token);
    wantedDacl = reinterpret_cast<PACL>(ownerOnlyDacl);
    return user && InitializeAcl(wantedDacl, sizeof ownerOnlyDacl, ACL_REVISION) &&
           AddAccessAllowedAce(wantedDacl, ACL_REVISION,
                               FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE,
                               reinterpret_cast<TOKEN_USER*>(tokenUser)->User.Sid) &&
           InitializeSecurityDescriptor(&wanted, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&wanted, TRUE, wantedDacl, FALSE);
}

// Gives the file `file`, made at `path` with `wanted`, exactly its DACL,
// and, where the system lets the user, the old map's owner and group.
// NOTE: Wine makes the file with the mode sd_to_mode gives the DACL less the
// umask, so it is never wider than the DACL; the DACL set here widens it to
// the old map's own (fchmod, which ignores the umask) only where the made
// one differs. Wine keeps no group of its own in a DACL: the group gets the
// owner's bits, less the umask where nothing is set.
void settleSecurity(HANDLE file, const char* path, bool fromOldMap) {
    DWORD size = 0;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL made = nullptr;
    if (GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, madeSecurity, sizeof madeSecurity,
                                &size) &&
        GetSecurityDescriptorDacl(madeSecurity, &present, &made, &defaulted) && present) {
        if (underWine()) dropExecute(made);
        if (!sameDacl(made, wantedDacl))
            SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, &wanted);
    }
    if (!fromOldMap) return;
    // NOTE: Wine never changes a file's owner (it answers success); on
    // Windows only a user who may take ownership can, and a map that cannot
    // keep its owner keeps its DACL all the same.
    SetFileSecurityA(path, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, oldSecurity);
}

}  // namespace

std::FILE* createNewFile(const char* path, const char* like, NewFile& outcome) {
    releaseNewFile();
    const bool replacing = GetFileAttributesA(like) != INVALID_FILE_ATTRIBUTES;
    const bool fromOldMap = replacing && readWantedSecurity(like);
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
    if (replacing) {
        // A map whose security cannot be read is one whose readers are not
        // known: the new one is its user's alone.
        if (!fromOldMap && !ownerOnlySecurity()) {
            outcome = NewFile::failed;
            return nullptr;
        }
        security.lpSecurityDescriptor = &wanted;
    }
    // Shared for deleting only, so that the rename and the hard link can
    // take it while it is held.
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, FILE_SHARE_DELETE,
                    &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // NOTE: Wine answers "file not found" for a name longer than the
        // Linux file system takes (255 bytes in UTF-8), where the folder is
        // there; Windows, that the name is too long or not valid.
        outcome = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFile::taken
                  : error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_INVALID_NAME ||
                          error == ERROR_FILE_NOT_FOUND
                      ? NewFile::nameTooLong
                      : NewFile::failed;
        return nullptr;
    }
    if (replacing) settleSecurity(file, path, fromOldMap);
    copyPath(path, newFilePath);
    std::FILE* stream = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &newFile, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
        stream = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
        if (stream == nullptr) {
            if (fd >= 0) _close(fd);
            discardNewFile();
        }
    } else {
        newFile = file;
        discardNewFile();
    }
    outcome = stream != nullptr ? NewFile::made : NewFile::failed;
    return stream;
}

void discardNewFile() {
    if (newFile == INVALID_HANDLE_VALUE) return;
    // NOTE: a system with no SetFileInformationByHandle (before Windows
    // Vista) deletes only by name; the name is the save's own still, since
    // it is held open, shared for nothing but deleting.
    if (kernelFunction<DispositionFunction>("SetFileInformationByHandle") == nullptr) {
        releaseNewFile();
        DeleteFileA(newFilePath);
        return;
    }
    deleteByHandle(newFile);
    newFile = INVALID_HANDLE_VALUE;
}

bool commitToDisk(std::FILE* stream) { return _commit(_fileno(stream)) == 0; }

namespace {

// NOTE: a replacing rename is on the disk only once the folder that holds
// the names is; NTFS writes it through with MOVEFILE_WRITE_THROUGH, Wine
// ignores that flag but turns a flush of the folder into an fsync of it. The
// map is saved whether or not this works: the rename has been done.
void flushFolderOf(const char* path) {
    char folder[kPathSize];
    std::strcpy(folder, path);
    // The length of the folder with its last separator.
    const std::size_t cut = fileNameStart(folder);
    if (cut == 0) {
        std::strcpy(folder, ".");
    } else {
        // A root keeps its separator (C:\ or \ alone), a drive its colon.
        const bool root = cut == 1 || folder[cut - 1] == ':' || (cut == 3 && folder[1] == ':');
        folder[root ? cut : cut - 1] = '\0';
    }
    HANDLE handle = CreateFileA(folder, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    FlushFileBuffers(handle);
    CloseHandle(handle);
}

}  // namespace

Placed replaceWithTempFile(const char* tempPath, const char* target) {
    const DWORD attributes = GetFileAttributesA(target);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (!replaceable(attributes)) return Placed::failed;
        // The new file takes the old one's attributes, as ReplaceFileA
        // would give it, and was made with its security. What ReplaceFileA
        // keeps beyond them is given up for a replace that is one step: the
        // old file's other streams and its identity, so a second hard link
        // to the old file keeps the old map.
        // NOTE: Wine's ReplaceFileA moves the target aside, deletes it, then
        // renames the new file in, so for a moment the map's name points at
        // nothing; MoveFileExA below is one rename(2) there, and one
        // replacing rename on NTFS.
        const DWORD kept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if (attributes & kept) SetFileAttributesA(tempPath, attributes & kept);
        if (!MoveFileExA(tempPath, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return Placed::failed;
        releaseNewFile();
    } else if (CreateHardLinkA(target, tempPath, nullptr)) {
        // A new name appears holding the whole map: a hard link is made in
        // one step, and only where nothing holds the name. The temporary
        // name then goes.
        // NOTE: Wine answers ERROR_ALREADY_EXISTS for a name that only a
        // link to a missing file holds, which it shows to no other call.
        discardNewFile();
    } else {
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Placed::nameHeld;
        // A file system with no hard links (FAT): a rename that replaces
        // nothing.
        if (!MoveFileExA(tempPath, target, MOVEFILE_WRITE_THROUGH)) return Placed::failed;
        releaseNewFile();
    }
    flushFolderOf(target);
    return Placed::done;
}
